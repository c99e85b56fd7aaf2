#!/usr/bin/env bash
# The generated-programs round trip over a range of seeds, run as many
# test_roundtrip processes side by side: one per optimisation level, mode
# and slice of seeds, each seed at -g0, -g1 and -g2. Every failing program
# (with its decompiled text) ends up in OUT/failures/, named
# seed-N-O<level>g<debug>-<mode>.luau; the summary lists, per seed, the
# combinations that failed, and the seeds whose program fails by itself (a
# fault of the generator). Exits 1 when any failed.
#
#   scripts/generated_programs.sh BUILD_DIR FIRST_SEED COUNT [JOBS] [OUT]
#
# JOBS defaults to the number of cores, OUT to a new temporary folder. The
# generator writes each seed's program the same way everywhere, so a seed
# named here fails the same way in the test itself
# (MORDWYN_GENERATED_FIRST_SEED=N MORDWYN_GENERATED_PROGRAMS=1).
set -euo pipefail
build=$(cd "$1" && pwd)
first=$2
count=$3
jobs=${4:-$(nproc)}
out=${5:-$(mktemp -d)}
mkdir -p "$out/failures"
out=$(cd "$out" && pwd)
test="$build/tests/test_roundtrip"
[ -x "$test" ] || { echo "no $test" >&2; exit 2; }

# Slices small enough that every job has several, so none waits on a long tail.
slice=$(( (count + 2 * jobs - 1) / (2 * jobs) ))
[ "$slice" -lt 25 ] && slice=25
runs="$out/runs.txt"
: >"$runs"
for shard in O0_normal O0_exact O1_normal O1_exact O2_normal O2_exact; do
  for ((s = first; s < first + count; s += slice)); do
    n=$(( first + count - s < slice ? first + count - s : slice ))
    echo "$shard $s $n" >>"$runs"
  done
done

run_one() {  # shard first count
  local dir="$out/runs/$1-$2"
  mkdir -p "$dir"
  TMPDIR="$dir" MORDWYN_GENERATED_FIRST_SEED=$2 MORDWYN_GENERATED_PROGRAMS=$3 \
    "$test" --gtest_filter="Levels/GeneratedPrograms.*/$1" >"$dir/log.txt" 2>&1 || true
  grep -h '^generated programs at' "$dir/log.txt" || echo "$1 from $2: no summary (see $dir/log.txt)"
  if [ -d "$dir/mordwyn-generated-failures" ]; then
    mv "$dir"/mordwyn-generated-failures/* "$out/failures/" 2>/dev/null || true
  fi
}
export -f run_one
export out test
start=$SECONDS
xargs -P "$jobs" -L 1 bash -c 'run_one "$@"' _ <"$runs" >"$out/summaries.txt"

cases=$(awk '/^generated programs at/ { c += $(NF - 4) } END { print c + 0 }' "$out/summaries.txt")
alike=$(awk '/^generated programs at/ { a += $(NF - 2) } END { print a + 0 }' "$out/summaries.txt")
echo "seeds $first to $((first + count - 1)): $cases cases, $alike behave alike ($((SECONDS - start)) s); kept in $out/failures"
grep -v '^generated programs at' "$out/summaries.txt" || true
# A program the generator wrote that fails by itself is a fault of the generator.
broken=$(grep -ho '^seed [0-9]*: the generator wrote a program that fails' "$out"/runs/*/log.txt | sort -u -k2,2n || true)
[ -n "$broken" ] && echo "$broken"
for f in "$out"/failures/seed-*.luau; do
  [ -e "$f" ] || break
  case "$f" in *.decompiled.luau) continue ;; esac
  name=$(basename "$f" .luau)
  echo "${name#seed-}" | sed 's/-/ /'
done | sort -k1,1n -k2 | awk '$1 != seed { if (seed != "") print "seed " seed ":" list; seed = $1; list = "" }
  { list = list " " $2 } END { if (seed != "") print "seed " seed ":" list }'
if [ -n "$broken" ] || grep -qv '^generated programs at' "$out/summaries.txt" ||
  ls "$out"/failures/seed-*.luau >/dev/null 2>&1; then exit 1; fi
exit 0
