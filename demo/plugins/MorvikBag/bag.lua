-- Sorts the bags by item class, then by name.
local Bag = {}
function Bag:Sort(items)
    table.sort(items, function(a, b)
        if a.class ~= b.class then return a.class < b.class end
        return a.name < b.name
    end)
end
MorvikBase:Register("Bag", Bag)
