-- Morvik base: loads first and gives the other plugins their shared table.
MorvikBase = MorvikBase or { version = 100, modules = {} }

function MorvikBase:Register(name, module)
    self.modules[name] = module
end
