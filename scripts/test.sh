#!/usr/bin/env bash
# Installs the dependencies, then builds and runs the whole test suite:
#   1. a normal build, every test through CTest;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build, every test;
#   3. a ThreadSanitizer build of the concurrency tests;
#   4. every libFuzzer target for a bounded time over its seed corpus.
# Any failing test, sanitizer report or fuzzer crash fails the run.
# FUZZ_SECONDS (default 60) bounds each fuzz target; SKIP_SANITIZERS=1 and
# SKIP_FUZZ=1 leave those stages out for a quick local run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

# Each stage header also reports the CPU time (user + system, of every
# finished child) and the wall time the previous stage took.
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
last_cpu=$(cpu_ticks)
last_wall=$SECONDS
stage() {
  local now_cpu
  now_cpu=$(cpu_ticks)
  printf '\n[previous stage: %s CPU-s, %s s wall]\n' "$(((now_cpu - last_cpu) / ticks))" "$((SECONDS - last_wall))"
  last_cpu=$now_cpu
  last_wall=$SECONDS
  printf '==== %s ====\n' "$*"
}

stage "normal build"
# Every build of this script treats warnings as errors. To keep the run
# cheap, the builds carry line tables only (-g1) instead of full debug
# information, the test programs' own code is compiled at -O0 (the
# library and the benchmarks keep -O2), and the sources of the library and
# of each test program are compiled in batches.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DMORDWYN_TEST_COMPILE_OPTIONS=-O0 -DMORDWYN_BUILD_BENCH=ON -DMORDWYN_WERROR=ON -DMORDWYN_UNITY_BUILD=ON >/dev/null
cmake --build build -j "$jobs"
stage "tests (normal build)"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

if [ "${SKIP_SANITIZERS:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  stage "address + undefined-behaviour sanitizer build"
  # The library is instrumented at -O1; the test programs' own code at -O0,
  # which compiles in half the time and hides nothing from the sanitizers.
  sanitized_tests=(-DMORDWYN_TEST_COMPILE_OPTIONS=-O0)
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" "${sanitized_tests[@]}" \
    -DMORDWYN_SANITIZE=address,undefined -DMORDWYN_BUILD_TOOLS=ON -DMORDWYN_WERROR=ON -DMORDWYN_UNITY_BUILD=ON \
    >/dev/null
  cmake --build build-asan -j "$jobs"
  stage "tests (address + undefined-behaviour sanitizers)"
  # The fixture round trips and the exact-lines check take every 4th
  # script here (4 is prime to the 9 levels of each fixture program, so
  # every level is met); the normal build runs every script.
  MORDWYN_ROUNDTRIP_STRIDE=4 ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 1200

  stage "thread sanitizer build (concurrency tests)"
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  # Only the test sources that hold concurrency tests are built here, in
  # the test programs that have some.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" "${sanitized_tests[@]}" \
    -DMORDWYN_SANITIZE=thread -DMORDWYN_BUILD_TOOLS=OFF -DMORDWYN_WERROR=ON -DMORDWYN_UNITY_BUILD=ON \
    -DMORDWYN_CONCURRENCY_TESTS_ONLY=ON >/dev/null
  tsan_targets=$(cmake --build build-tsan --target help | sed -n 's/^\(test_[a-z_]*\):.*/\1/p' | tr '\n' ' ')
  if [ -n "$tsan_targets" ]; then
    # shellcheck disable=SC2086
    cmake --build build-tsan -j "$jobs" --target $tsan_targets
    stage "tests (thread sanitizer: concurrency)"
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 1200 -R 'Concurrency' --no-tests=ignore
  fi
fi

if [ "${SKIP_FUZZ:-0}" != 1 ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  stage "fuzz targets (clang, libFuzzer)"
  # -O1 with line tables only, as fuzzing services build their targets.
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DMORDWYN_BUILD_FUZZ=ON -DMORDWYN_BUILD_TESTS=OFF -DMORDWYN_BUILD_TOOLS=OFF -DMORDWYN_WERROR=ON \
    -DMORDWYN_UNITY_BUILD=ON >/dev/null
  cmake --build build-fuzz -j "$jobs"
  seconds=${FUZZ_SECONDS:-60}
  # Every target runs at the same time for the same bounded time, each over
  # its own copy of its seeds; any crash, leak, timeout or sanitizer report fails.
  work=$(mktemp -d)
  names=()
  pids=()
  for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    corpus="$work/$name-corpus"
    mkdir -p "$corpus"
    if [ -f "fuzz/$name.seeds" ]; then
      while IFS= read -r pattern; do
        [ -z "$pattern" ] && continue
        case "$pattern" in \#*) continue ;; esac
        # shellcheck disable=SC2086
        cp $root/$pattern "$corpus"/ 2>/dev/null || true
      done <"fuzz/$name.seeds"
    fi
    echo "fuzz_$name: ${seconds}s over $(ls "$corpus" | wc -l) seeds"
    "$root/build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 \
      -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1 &
    names+=("$name")
    pids+=("$!")
  done
  failed=0
  for i in "${!pids[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
      stage "fuzz_$name ran clean"
      tail -n 6 "$work/$name.log"
    else
      stage "fuzz_$name found a failure"
      tail -n 60 "$work/$name.log"
      failed=1
    fi
  done
  rm -rf "$work"
  if [ "$failed" -ne 0 ]; then
    exit 1
  fi
fi

stage "all stages passed"
