#!/usr/bin/env bash
# Compiles roundtrip/programs/NAME.luau at every optimisation and debug
# level into roundtrip/bytecode/ and records what the program prints in
# roundtrip/expected/NAME.out, with the Luau tools beside the project
# (or the folder MORDWYN_LUAU_BIN names). The round-trip tests pick the
# files up from there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${MORDWYN_LUAU_BIN:-$here/../../../../shared/tools/luau/bin}
[ $# -ge 1 ] || { echo "usage: $0 NAME..." >&2; exit 2; }
for name in "$@"; do
  src="$here/programs/$name.luau"
  [ -f "$src" ] || { echo "no $src" >&2; exit 1; }
  for o in 0 1 2; do
    for g in 0 1 2; do
      "$bin/luau-compile" --binary -O$o -g$g "$src" >"$here/bytecode/$name.O${o}g$g.luauc"
    done
  done
  "$bin/luau" "$src" >"$here/expected/$name.out"
done
