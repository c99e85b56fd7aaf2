#!/usr/bin/env bash
# Round trip of one Luau program at every optimisation and debug level, in
# normal and exact mode: compile, decompile, run the decompiled text and
# compare what it prints with what the program prints. Prints one line per
# combination that differs (and its decompiled text under a temporary
# folder); exits 1 when any differs.
#
#   scripts/roundtrip_program.sh BUILD_DIR PROGRAM.luau [LEVELS] [DEBUG_LEVELS]
#
# LEVELS and DEBUG_LEVELS default to "0 1 2". The Luau tools come from
# ../shared/tools/luau/bin or MORDWYN_LUAU_BIN.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
program=$2
levels=${3:-0 1 2}
debugs=${4:-0 1 2}
bin=${MORDWYN_LUAU_BIN:-$root/../shared/tools/luau/bin}
tool="$build/tools/mordwyn-decompile"
work=$(mktemp -d)
failed=0
for o in $levels; do
  # What the program prints at this level, which the bytecode holds: -O2
  # inlining may read an operand after the inlined body of a call beside it.
  expected=$("$bin/luau" -O$o "$program" 2>&1)
  for g in $debugs; do
    "$bin/luau-compile" --binary -O$o -g$g "$program" >"$work/b.luauc" || { echo "compile failed"; exit 2; }
    for mode in normal exact; do
      args=(--types roblox)
      [ $mode = exact ] && args=(--exact)
      out="$work/O${o}g${g}.$mode.luau"
      if ! "$tool" "${args[@]}" "$work/b.luauc" >"$out" 2>"$out.err"; then
        echo "O${o}g${g} $mode: decompile failed: $(head -c 300 "$out.err")"
        failed=1
        continue
      fi
      got=$("$bin/luau" "$out" 2>&1)
      if [ "$got" != "$expected" ]; then
        echo "O${o}g${g} $mode: differs ($out)"
        failed=1
      fi
    done
  done
done
[ $failed = 0 ] && rm -rf "$work"
exit $failed
