#!/usr/bin/env bash
# Installs the dependencies, builds the library and runs its main job on the
# demo model shipped in samples/: a Script, a LocalScript and a ModuleScript
# whose bytecode the real Luau compiler wrote from samples/programs/. The
# model is rebuilt with every script's bytecode decompiled into Luau source;
# the statistics and the first lines of one rebuilt script's Source are
# printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mordwyn mordwyn-host
out=${1:-build/demo/demo-scripts-rebuilt.rbxm}
mkdir -p "$(dirname "$out")"
build/tools/mordwyn-host --decompile samples/demo-scripts.rbxm "$out"
echo "rebuilt file written to $out"
python3 scripts/demo_model.py show "$out" Scoring 40
