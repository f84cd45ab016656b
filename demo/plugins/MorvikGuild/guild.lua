-- Guild roster and event calendar (partner 7 only).
local Guild = {}
MorvikBase:Register("Guild", Guild)
