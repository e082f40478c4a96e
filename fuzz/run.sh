#!/usr/bin/env bash
# Runs every libFuzzer target of fuzz/ for a given time each.
#
# Usage: fuzz/run.sh [--merge] SECONDS [TARGET...]
#
# Builds the fuzz preset (configuring it first if it has no build tree),
# fills a scratch corpus per target from the kept corpus fuzz/corpus/TARGET/
# and the inputs of tests/cases/ and examples/ (the query fuzzer gets their
# first lines), and runs each target (all of build/fuzz/*_fuzzer, or the
# ones named) with the token dictionary, an input time limit, a memory limit
# and leak detection. Inputs that crash, leak, run out of memory or time out
# are kept under build/fuzz/artifacts/ and shown. Prints the executions of
# each target and the rate. Exits non-zero on any finding or sanitizer
# report.
#
# --merge: after a run without findings, replaces fuzz/corpus/TARGET/ with
# a smallest set of inputs (libFuzzer's -merge=1) that reaches every edge of
# the code that the kept corpus, the seeds and the run's new inputs reach,
# so that the next run starts where this one ended. Edges only, not how
# often each is taken (-use_counters=0): that keeps the corpus to a few
# hundred inputs instead of thousands. Commit the result.
set -euo pipefail

usage() {
  echo "usage: $0 [--merge] SECONDS [TARGET...]" >&2
  exit 2
}
merge=0
if [[ ${1-} == --merge ]]; then
  merge=1
  shift
fi
[[ $# -ge 1 && $1 =~ ^[0-9]+$ ]] || usage
seconds=$1
shift

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=$root/build/fuzz

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake --preset fuzz
fi
cmake --build --preset fuzz -j2

targets=("$@")
if ((${#targets[@]} == 0)); then
  for binary in "$build"/*_fuzzer; do
    [[ -x $binary ]] && targets+=("$(basename "$binary")")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets were built" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-fuzz-run.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT

# Seeds: every whole-run case input and every example input.
mkdir "$scratch/seeds" "$scratch/query-seeds"
for input in tests/cases/*/input; do
  name=$(basename "$(dirname "$input")")
  cp -- "$input" "$scratch/seeds/$name"
done
for input in examples/*/*.txt; do
  [[ -f $input ]] || continue
  name=example-$(basename "$(dirname "$input")")-$(basename "$input" .txt)
  cp -- "$input" "$scratch/seeds/$name"
done
for seed in "$scratch/seeds"/*; do
  head -n 1 -- "$seed" | tr -d '\n' >"$scratch/query-seeds/$(basename "$seed")"
done

artifacts=$build/artifacts
mkdir -p "$artifacts"

# A UndefinedBehaviorSanitizer report stops the run like a crash. Freed
# memory is held back from reuse (to catch a use after free) up to 64 MiB
# instead of 256: with the larger quarantine, nearly every allocation of a
# run is memory never touched before, and its page faults were a third of
# the time of an input. One run of relalg frees far less than 64 MiB.
export ASAN_OPTIONS="detect_leaks=1:quarantine_size_mb=64:${ASAN_OPTIONS-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS-}"
# The targets write each input to a scratch file and read the output back:
# in memory where the machine has a tmpfs.
fuzz_tmp=${TMPDIR:-/tmp}
if [[ -z ${TMPDIR-} && -d /dev/shm && -w /dev/shm ]]; then
  fuzz_tmp=/dev/shm
fi

failed=0
total=0
for target in "${targets[@]}"; do
  binary=$build/$target
  if [[ ! -x $binary ]]; then
    echo "fuzz: $target: not built" >&2
    failed=1
    continue
  fi
  corpus=$scratch/corpus-$target
  kept=$root/fuzz/corpus/$target
  mkdir "$corpus"
  if [[ $target == query_fuzzer ]]; then
    seeds=$scratch/query-seeds
  else
    seeds=$scratch/seeds
  fi
  cp -- "$seeds"/* "$corpus"/
  if [[ -d $kept ]]; then
    find "$kept" -maxdepth 1 -type f -exec cp -t "$corpus" -- {} +
  fi
  log=$scratch/$target.log
  prefix=$artifacts/$target-
  before=$(find "$artifacts" -name "$target-*" | wc -l)
  touch "$scratch/$target.start"
  status=0
  # Inputs of up to 4 KiB: the evaluation rewrites the whole query text once
  # per "(", so its time grows with the square of the query's length, and a
  # longer query of nothing but "(" can pass the time limit with no fault.
  limits=(-timeout=5 -rss_limit_mb=2048 -max_len=4096)
  TMPDIR=$fuzz_tmp "$binary" -max_total_time="$seconds" "${limits[@]}" \
    -detect_leaks=1 -dict=fuzz/dict.txt -artifact_prefix="$prefix" \
    -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-0}
  total=$((total + runs))
  after=$(find "$artifacts" -name "$target-*" | wc -l)
  if [[ $status -ne 0 || $after -ne $before ]] ||
    grep -q -E 'runtime error|ERROR: (Address|Leak|UndefinedBehavior)' "$log"; then
    failed=1
    echo "fuzz: $target: FAILED (exit status $status) after $runs runs"
    grep -v -E '^(#[0-9]|INFO:|[A-Z_]+: ")' "$log" | tail -n 60
    find "$artifacts" -name "$target-*" -newer "$scratch/$target.start" |
      while read -r artifact; do
        echo "input kept as $artifact (od -c, first 2000 bytes):"
        head -c 2000 -- "$artifact" | od -An -c
      done
  else
    echo "fuzz: $target: $runs runs in $seconds s" \
      "($((runs / (seconds > 0 ? seconds : 1))) a second), no finding"
    if ((merge == 1)); then
      merged=$scratch/merged-$target
      mkdir "$merged"
      TMPDIR=$fuzz_tmp "$binary" -merge=1 -use_counters=0 "${limits[@]}" \
        "$merged" "$corpus" >"$scratch/$target.merge.log" 2>&1 || {
        echo "fuzz: $target: the merge failed:"
        tail -n 20 -- "$scratch/$target.merge.log"
        failed=1
        continue
      }
      rm -rf -- "$kept"
      mkdir -p "$kept"
      find "$merged" -maxdepth 1 -type f -exec cp -t "$kept" -- {} +
      echo "fuzz: $target: fuzz/corpus/$target/ now holds" \
        "$(find "$kept" -type f | wc -l) inputs of" \
        "$(find "$kept" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')" \
        "bytes"
    fi
  fi
done

echo "fuzz: $total runs in all"
exit "$failed"
