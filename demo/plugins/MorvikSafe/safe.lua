-- Asks before selling or destroying rare items.
local Safe = { minQuality = 3 }
MorvikBase:Register("Safe", Safe)
