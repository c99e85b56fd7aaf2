#!/usr/bin/env bash
# Installs the dependencies, builds the library and runs its main job on the
# demo model shipped in samples/: a Script, a LocalScript and a ModuleScript
# whose bytecode the real Luau compiler wrote from samples/programs/. The
# model is rebuilt with every script's bytecode decompiled into Luau source;
# the statistics and the first lines of one rebuilt script's Source come
# last. The install and build steps print one line each; their whole output
# goes to build/demo-setup.log, shown only when a step fails.
#
#   scripts/demo.sh [OUT]   (default OUT: build/demo/demo-scripts-rebuilt.rbxm)
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/demo-setup.log
: >"$log"
step() {
  local what=$1
  shift
  echo "$what (output in $log)"
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "demo: $what failed; the whole output is in $log" >&2
    exit 1
  fi
}
step "installing the dependencies" bash scripts/install-deps.sh
step "configuring" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "building the library and mordwyn-host" cmake --build build -j "$(nproc)" --target mordwyn mordwyn-host

out=${1:-build/demo/demo-scripts-rebuilt.rbxm}
echo
echo "mordwyn-host samples/demo-scripts.rbxm $out"
stats=$(build/tools/mordwyn-host samples/demo-scripts.rbxm "$out")
echo "statistics: $stats"
echo "rebuilt file written to $out; the ModuleScript Scoring's Source begins:"
echo
python3 scripts/demo_model.py show "$out" Scoring 40
