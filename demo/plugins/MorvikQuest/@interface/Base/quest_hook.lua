-- Installed into the Base folder: lets Base announce quest events.
MorvikBase.questHook = true
