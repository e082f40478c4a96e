#!/usr/bin/env bash
# Runs every libFuzzer target of fuzz/ for a given time each.
#
# Usage: fuzz/run.sh SECONDS [TARGET...]
#
# Builds the fuzz preset (configuring it first if it has no build tree),
# seeds a scratch corpus per target from the inputs of tests/cases/ and
# examples/ (the query fuzzer gets their first lines), and runs each target
# (all of build/fuzz/*_fuzzer, or the ones named) with the token dictionary,
# an input time limit, a memory limit and leak detection. Inputs that
# crash, leak, run out of memory or time out are kept under
# build/fuzz/artifacts/ and shown. Prints the executions of each target.
# Exits non-zero on any finding or sanitizer report.
set -euo pipefail

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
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

# A UndefinedBehaviorSanitizer report stops the run like a crash.
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS-}"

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
  mkdir "$corpus"
  if [[ $target == query_fuzzer ]]; then
    cp -- "$scratch/query-seeds"/* "$corpus"/
  else
    cp -- "$scratch/seeds"/* "$corpus"/
  fi
  log=$scratch/$target.log
  prefix=$artifacts/$target-
  before=$(find "$artifacts" -name "$target-*" | wc -l)
  touch "$scratch/$target.start"
  status=0
  # Inputs of up to 4 KiB: the evaluation rewrites the whole query text once
  # per "(", so its time grows with the square of the query's length, and a
  # longer query of nothing but "(" can pass the time limit with no fault.
  "$binary" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -max_len=4096 -detect_leaks=1 -dict=fuzz/dict.txt \
    -artifact_prefix="$prefix" -print_final_stats=1 "$corpus" \
    >"$log" 2>&1 || status=$?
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
    echo "fuzz: $target: $runs runs in $seconds s, no finding"
  fi
done

echo "fuzz: $total runs in all"
exit "$failed"
