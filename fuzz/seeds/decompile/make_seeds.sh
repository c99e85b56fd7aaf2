#!/bin/bash
# Writes the seeds of fuzz_decompile: each is one mode byte followed by a
# compiled script. The mode byte's bits: 1 Roblox opcode encoding, 2 exact
# mode, 4 no type system. The programs here are compiled at three levels,
# each level in a different mode; a few small Roblox-encoded fixtures (the
# compiler's own output) give the seeds in that encoding.
# Usage: bash fuzz/seeds/decompile/make_seeds.sh [LUAU_BIN]   (from anywhere)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
bin=${1:-$root/../shared/tools/luau/bin}
rm -f "$here"/*.seed

seed() {  # mode-byte output-file, bytecode on stdin
  { printf "\\x$(printf %02x "$1")"; cat; } >"$2"
}

modes=(0 2 4 6)
levels=(O0g0 O1g1 O2g2)
i=0
for program in "$here"/*.luau; do
  name=$(basename "$program" .luau)
  for l in "${!levels[@]}"; do
    level=${levels[$l]}
    mode=${modes[$(((i + l) % 4))]}
    "$bin/luau-compile" --binary "-${level:0:2}" "-${level:2:2}" "$program" | seed "$mode" "$here/$name.$level.seed"
  done
  i=$((i + 1))
done

roblox=(optimize_directive native_attribute native_module constant_folding)
for r in "${!roblox[@]}"; do
  name=${roblox[$r]}
  seed $((1 + 2 * (r % 4))) "$here/roblox-$name.O1g1.seed" <"$root/tests/data/luau/roblox/$name.O1g1.luauc"
done
