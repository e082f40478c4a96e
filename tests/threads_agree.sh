#!/usr/bin/env bash
# Runs large generated inputs through relalg on one thread and on several,
# and checks that both runs give the same exit status and the same bytes.
#
# Usage: threads_agree.sh RELALG [THREADS]
#
# The inputs reach every path that work is split on: loading and ordering
# large blocks (with duplicate lines, tuple lines of other lengths, literals
# and values whose ordering texts tie), selection, union, difference,
# projection, renaming and product. THREADS (default 4) is given to the
# threaded run as RELALG_THREADS, whatever the machine's cores.
set -uo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 RELALG [THREADS]" >&2
  exit 2
fi
relalg=$(realpath -- "$1")
threads=${2:-4}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-threads.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
cd "$scratch" || exit 2

# block NAME HEADER ROWS SEED: a relation block of ROWS generated lines.
# Column a repeats every 7,919 rows, so that lines repeat; one line in 50
# has a field fewer, one in 40 a quoted literal, and the values of b and c
# tie in ordering text across lines ("12,3" against "1,23").
block() {
  printf '%s(%s)\n' "$1" "$2"
  awk -v rows="$3" -v seed="$4" 'BEGIN {
    srand(seed)
    for (i = 0; i < rows; i++) {
      a = (i * 7919 + seed) % 104729 % 60000
      b = int(rand() * 1000); c = int(rand() * 100)
      if (i % 50 == 7) { print a "," b; continue }
      if (i % 40 == 3) { print a ",\x27w " b " x\x27," c; continue }
      if (i % 17 == 0) { print a "," b c "," ""; continue }
      print a "," b "," c
    }
  }'
  printf '\n'
}

inputs() {
  local query n=0
  for query in \
    'select(R,AND(GT(a,30000),LT(b,500)))' \
    'select(R,OR(EQ(c,7),NOT(LTE(a,b))))' \
    'minus(union(R,S),S)' \
    'union(R,S)' \
    'minus(R,S)' \
    'project(R,c,a)' \
    'project(rename(R,x,y),y)' \
    'select(product(project(T,a),rename(project(T,b),z)),EQ(a,z))'; do
    {
      printf '%s\n' "$query"
      block R 'a int, b int, c int' 120000 11
      block S 'a int, b int, c int' 90000 12
      block T 'a int, b int' 700 13
    } >"query$((++n)).in"
  done
}

failed=0
inputs
for input in *.in; do
  RELALG_THREADS=1 "$relalg" "$input" one.out
  one=$?
  RELALG_THREADS=$threads RELALG_PARALLEL_FROM=1 "$relalg" "$input" many.out
  many=$?
  query=$(head -n 1 "$input")
  if [[ $one -ne $many ]]; then
    echo "FAIL: $query: status $one on one thread, $many on $threads"
    failed=1
  elif ! cmp -s one.out many.out; then
    echo "FAIL: $query: the outputs differ ($(cmp one.out many.out 2>&1))"
    failed=1
  elif [[ $one -ne 0 ]] || [[ $(wc -l <one.out) -lt 1000 ]]; then
    echo "FAIL: $query: status $one, $(wc -l <one.out) lines: no real run"
    failed=1
  else
    echo "same: $query ($(wc -l <one.out) lines)"
  fi
done

# Settings that are no count, or far more threads than work to give them,
# change nothing in the output (a thread count read as 2^64 - 1 once
# started a thread per tuple).
input=$(ls *.in | head -n 1)
RELALG_THREADS=1 "$relalg" "$input" one.out
for setting in "RELALG_THREADS=-1 RELALG_PARALLEL_FROM=1" \
  "RELALG_THREADS=99999999999999999999 RELALG_PARALLEL_FROM=1" \
  "RELALG_THREADS=4x" "RELALG_PARALLEL_FROM=-1"; do
  # shellcheck disable=SC2086 # one word per variable
  env $setting "$relalg" "$input" setting.out
  if ! cmp -s one.out setting.out; then
    echo "FAIL: $setting: the output differs from one thread's"
    failed=1
  else
    echo "same: with $setting"
  fi
done
exit "$failed"
