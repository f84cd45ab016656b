-- Channel tabs, timestamps and a copy box for the chat frame.
local Chat = { timestamps = true }
MorvikBase:Register("Chat", Chat)
