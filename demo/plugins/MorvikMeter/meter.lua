-- Counts damage and healing per fight.
local Meter = { fights = {} }
function Meter:Add(source, amount)
    local fight = self.fights[#self.fights]
    fight[source] = (fight[source] or 0) + amount
end
MorvikBase:Register("Meter", Meter)
