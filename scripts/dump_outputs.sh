#!/usr/bin/env bash
# Decompiles every fixture bytecode file, and every file of the real-code
# corpus compiled at each optimisation and debug level, in three modes
# (Roblox types, no types, exact), and writes each output (or its error)
# under OUT, one file per input and mode. Two such folders made from two
# builds are compared with `diff -r` to show which outputs a change moved.
#
#   scripts/dump_outputs.sh BUILD_DIR OUT [CORPUS_BYTECODE_DIR]
#
# CORPUS_BYTECODE_DIR (default: a temporary folder) receives the corpus
# compiled with ../shared/tools/luau/bin/luau-compile; the corpus comes from
# ../shared/corpus/ and is left out, saying so, when it is absent.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)
tool="$build/tools/mordwyn-decompile"
[ -x "$tool" ] || { echo "no $tool" >&2; exit 2; }
jobs=$(nproc)

list=$(mktemp)
trap 'rm -f "$list"' EXIT
# Each line: encoding flag, input path, output stem.
for f in "$root"/tests/data/luau/bytecode/*.luauc "$root"/tests/data/roundtrip/bytecode/*.luauc \
  "$root"/tests/data/luau/versions/*.luauc "$root"/tests/data/luau/extras/*.luauc; do
  [ -e "$f" ] || continue
  rel=${f#"$root"/tests/data/}
  echo "std $f fixtures/${rel//\//__}" >>"$list"
done
for f in "$root"/tests/data/luau/roblox/*.luauc; do
  [ -e "$f" ] || continue
  echo "roblox $f fixtures/roblox__$(basename "$f")" >>"$list"
done

corpus="$root/../shared/corpus/react-luau"
luau="$root/../shared/tools/luau/bin/luau-compile"
if [ -d "$corpus" ] && [ -x "$luau" ]; then
  cbc=${3:-$(mktemp -d)}
  mkdir -p "$cbc"
  for o in 0 1 2; do
    for g in 0 1 2; do
      d="$cbc/O${o}g${g}"
      mkdir -p "$d"
      (cd "$corpus" && find . \( -name '*.lua' -o -name '*.luau' \) | sort) | while IFS= read -r f; do
        name=${f#./}
        name=${name//\//__}
        [ -s "$d/$name.luauc" ] || "$luau" --binary -O$o -g$g "$corpus/$f" >"$d/$name.luauc"
        echo "std $d/$name.luauc corpus/O${o}g${g}/$name" >>"$list"
      done
    done
  done
else
  echo "corpus or luau-compile absent: fixtures only" >&2
fi

mkdir -p "$out/fixtures"
for o in 0 1 2; do for g in 0 1 2; do mkdir -p "$out/corpus/O${o}g${g}"; done; done
export tool out
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 sh -c '
  enc=$0; in=$1; stem=$2
  flag=""; [ "$enc" = roblox ] && flag=--roblox
  "$tool" $flag --types roblox "$in" >"$out/$stem.roblox.lua" 2>&1 || echo "exit $?" >>"$out/$stem.roblox.lua"
  "$tool" $flag --types none "$in" >"$out/$stem.none.lua" 2>&1 || echo "exit $?" >>"$out/$stem.none.lua"
  "$tool" $flag --exact "$in" >"$out/$stem.exact.lua" 2>&1 || echo "exit $?" >>"$out/$stem.exact.lua"
' <"$list"
echo "$(wc -l <"$list") inputs, $(find "$out" -type f | wc -l) outputs in $out"
