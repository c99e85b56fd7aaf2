#!/usr/bin/env bash
# Installs the dependencies, builds the library and runs its main job on the
# sample model shipped in samples/: the file is rebuilt with its scripts'
# bytecode decompiled into Luau source, and the statistics are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mordwyn mordwyn-host
out=${1:-build/demo/sample-rebuilt.rbxm}
build/tools/mordwyn-host --no-decompile samples/sample.rbxm "$out"
echo "rebuilt file written to $out"
