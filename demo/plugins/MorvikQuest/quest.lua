-- Tracks quest objectives on the map.
local Quest = {}
function Quest:Track(id) self[id] = true end
MorvikBase:Register("Quest", Quest)
