-- A main function with more registers than it may name as locals: they
-- live in one table, and closures read the slots that keep their values.
local seed = {}
for i = 1, 186 do
  seed[i] = i
end
local a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20 = table.unpack(seed, 1, 20)
local a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32, a33, a34, a35, a36, a37, a38, a39, a40 = table.unpack(seed, 21, 40)
local a41, a42, a43, a44, a45, a46, a47, a48, a49, a50, a51, a52, a53, a54, a55, a56, a57, a58, a59, a60 = table.unpack(seed, 41, 60)
local a61, a62, a63, a64, a65, a66, a67, a68, a69, a70, a71, a72, a73, a74, a75, a76, a77, a78, a79, a80 = table.unpack(seed, 61, 80)
local a81, a82, a83, a84, a85, a86, a87, a88, a89, a90, a91, a92, a93, a94, a95, a96, a97, a98, a99, a100 = table.unpack(seed, 81, 100)
local a101, a102, a103, a104, a105, a106, a107, a108, a109, a110, a111, a112, a113, a114, a115, a116, a117, a118, a119, a120 = table.unpack(seed, 101, 120)
local a121, a122, a123, a124, a125, a126, a127, a128, a129, a130, a131, a132, a133, a134, a135, a136, a137, a138, a139, a140 = table.unpack(seed, 121, 140)
local a141, a142, a143, a144, a145, a146, a147, a148, a149, a150, a151, a152, a153, a154, a155, a156, a157, a158, a159, a160 = table.unpack(seed, 141, 160)
local a161, a162, a163, a164, a165, a166, a167, a168, a169, a170, a171, a172, a173, a174, a175, a176, a177, a178, a179, a180 = table.unpack(seed, 161, 180)
local a181, a182, a183, a184, a185, a186 = table.unpack(seed, 181, 186)
local count = 0
local function bump(n)
  count = count + n
  return count
end
local function label(i)
  return "item" .. tostring(i) .. ":" .. tostring(a7)
end
local module = {}
module.f1 = function(x)
  return a6 + a17 + a28 + a39 + a50 + a61 + a72 + x + bump(1)
end
module.f2 = function(x)
  return a11 + a22 + a33 + a44 + a55 + a66 + a77 + x + bump(1)
end
module.f3 = function(x)
  return a16 + a27 + a38 + a49 + a60 + a71 + a82 + x + bump(1)
end
module.f4 = function(x)
  return a21 + a32 + a43 + a54 + a65 + a76 + a87 + x + bump(1)
end
module.f5 = function(x)
  return a26 + a37 + a48 + a59 + a70 + a81 + a92 + x + bump(1)
end
module.f6 = function(x)
  return a31 + a42 + a53 + a64 + a75 + a86 + a97 + x + bump(1)
end
module.f7 = function(x)
  return a36 + a47 + a58 + a69 + a80 + a91 + a102 + x + bump(1)
end
module.f8 = function(x)
  return a41 + a52 + a63 + a74 + a85 + a96 + a107 + x + bump(1)
end
module.f9 = function(x)
  return a46 + a57 + a68 + a79 + a90 + a101 + a112 + x + bump(1)
end
module.f10 = function(x)
  return a51 + a62 + a73 + a84 + a95 + a106 + a117 + x + bump(1)
end
module.f11 = function(x)
  return a56 + a67 + a78 + a89 + a100 + a111 + a122 + x + bump(1)
end
module.f12 = function(x)
  return a61 + a72 + a83 + a94 + a105 + a116 + a127 + x + bump(1)
end
module.f13 = function(x)
  return a66 + a77 + a88 + a99 + a110 + a121 + a132 + x + bump(1)
end
module.f14 = function(x)
  return a71 + a82 + a93 + a104 + a115 + a126 + a137 + x + bump(1)
end
module.f15 = function(x)
  return a76 + a87 + a98 + a109 + a120 + a131 + a142 + x + bump(1)
end
module.f16 = function(x)
  return a81 + a92 + a103 + a114 + a125 + a136 + a147 + x + bump(1)
end
module.f17 = function(x)
  return a86 + a97 + a108 + a119 + a130 + a141 + a152 + x + bump(1)
end
module.f18 = function(x)
  return a91 + a102 + a113 + a124 + a135 + a146 + a157 + x + bump(1)
end
module.f19 = function(x)
  return a96 + a107 + a118 + a129 + a140 + a151 + a162 + x + bump(1)
end
module.f20 = function(x)
  return a101 + a112 + a123 + a134 + a145 + a156 + a167 + x + bump(1)
end
module.f21 = function(x)
  return a106 + a117 + a128 + a139 + a150 + a161 + a172 + x + bump(1)
end
module.f22 = function(x)
  return a111 + a122 + a133 + a144 + a155 + a166 + a177 + x + bump(1)
end
module.f23 = function(x)
  return a116 + a127 + a138 + a149 + a160 + a171 + a182 + x + bump(1)
end
module.f24 = function(x)
  return a121 + a132 + a143 + a154 + a165 + a176 + a1 + x + bump(1)
end
module.f25 = function(x)
  return a126 + a137 + a148 + a159 + a170 + a181 + a6 + x + bump(1)
end
module.f26 = function(x)
  return a131 + a142 + a153 + a164 + a175 + a186 + a11 + x + bump(1)
end
module.f27 = function(x)
  return a136 + a147 + a158 + a169 + a180 + a5 + a16 + x + bump(1)
end
module.f28 = function(x)
  return a141 + a152 + a163 + a174 + a185 + a10 + a21 + x + bump(1)
end
module.f29 = function(x)
  return a146 + a157 + a168 + a179 + a4 + a15 + a26 + x + bump(1)
end
module.f30 = function(x)
  return a151 + a162 + a173 + a184 + a9 + a20 + a31 + x + bump(1)
end
module.f31 = function(x)
  return a156 + a167 + a178 + a3 + a14 + a25 + a36 + x + bump(1)
end
module.f32 = function(x)
  return a161 + a172 + a183 + a8 + a19 + a30 + a41 + x + bump(1)
end
module.f33 = function(x)
  return a166 + a177 + a2 + a13 + a24 + a35 + a46 + x + bump(1)
end
module.f34 = function(x)
  return a171 + a182 + a7 + a18 + a29 + a40 + a51 + x + bump(1)
end
module.f35 = function(x)
  return a176 + a1 + a12 + a23 + a34 + a45 + a56 + x + bump(1)
end
module.f36 = function(x)
  return a181 + a6 + a17 + a28 + a39 + a50 + a61 + x + bump(1)
end
local names = {}
for i = 1, 3 do
  local v = i * 10
  names[i] = function()
    return v + a3 + bump(0)
  end
end
do
  local y = tostring(a4) .. label(2)
  module.getY = function()
    return y
  end
end
local z = "other" .. tostring(a5)
local total = 0
for k = 1, 36 do
  total = total + module["f" .. k](k)
end
print(total, names[1](), names[2](), names[3](), module.getY(), z, count)
print(label(9), a1 + a8 + a15 + a22 + a29 + a36 + a43 + a50 + a57 + a64 + a71 + a78 + a85 + a92 + a99 + a106 + a113 + a120 + a127 + a134 + a141 + a148 + a155 + a162 + a169 + a176 + a183)
