#!/usr/bin/env bash
# Compares decompiling each fixture program's -O2 bytecode with compiling
# its source with luau-compile -O2, both as whole processes, and prints the
# ratio per program and in total. Needs the Luau tools beside the project
# and a build with the developer tools (build/tools/mordwyn-decompile).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="${MORDWYN_LUAU_BIN:-$root/../shared/tools/luau/bin}"
decompile="${1:-$root/build/tools/mordwyn-decompile}"
runs="${RUNS:-20}"
[ -x "$tools/luau-compile" ] || { echo "no Luau tools at $tools" >&2; exit 1; }
data="$root/tests/data/luau"
total_c=0; total_d=0
now() { date +%s%N; }
for src in "$data"/programs/*.luau; do
  name="$(basename "$src" .luau)"
  bc="$data/bytecode/$name.O2g1.luauc"
  [ -f "$bc" ] || continue
  t0=$(now); for _ in $(seq "$runs"); do "$tools/luau-compile" --null -O2 "$src" >/dev/null 2>&1 || true; done; t1=$(now)
  for _ in $(seq "$runs"); do "$decompile" --types none "$bc" >/dev/null 2>&1 || true; done; t2=$(now)
  c=$(( (t1 - t0) / runs )); d=$(( (t2 - t1) / runs ))
  total_c=$((total_c + c)); total_d=$((total_d + d))
  awk -v n="$name" -v c="$c" -v d="$d" 'BEGIN { printf "%-24s compile %7.2f ms  decompile %7.2f ms  ratio %.2f\n", n, c/1e6, d/1e6, d/c }'
done
awk -v c="$total_c" -v d="$total_d" 'BEGIN { printf "total: compile %.1f ms, decompile %.1f ms, ratio %.2f\n", c/1e6, d/1e6, d/c }'
