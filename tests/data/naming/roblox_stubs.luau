-- Stand-ins for the Roblox globals, so that the plain runner can run code
-- the Roblox type system types.
Instance = { new = function(className) return { ClassName = className, Name = className } end }
Vector3 = { new = function(x, y, z) return vector.create(x, y, z) end }
Enum = { KeyCode = { E = "E", Q = "Q" } }
game = { GetService = function(self, name) return { Name = name, LocalPlayer = { Name = "Player1" } } end }

local function makePart(kind)
	local part
	if kind == 1 then
		part = Instance.new("Part")
	else
		part = Instance.new("Part")
		part.Name = "Other"
	end
	return part
end

local players = game:GetService("Players")
local player = players.LocalPlayer
local key = Enum.KeyCode.E
local position = Vector3.new(1, 2, 3) * 2
local count = 0
for i = 1, 3 do
	count += i
end
local label = ""
label ..= "n" .. count
local flag = count > 3
local folder
if flag then
	folder = Instance.new("Folder")
end
local shifted = position + Vector3.new(1, 1, 1)
print(makePart(1).Name, makePart(2).Name, player.Name, key, position.x, shifted.y, count, label, flag, folder.ClassName)
