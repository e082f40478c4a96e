#!/usr/bin/env bash
# Runs relalg-check on examples/university/check and compares its report in
# each format with the one shipped beside it; then checks every
# counterexample it writes with relalg itself: on the written file, the
# submission's query and the reference query must give different results.
#
# Usage: check_example.sh RELALG_CHECK RELALG CHECK_DIR [JOBS...]
#
# CHECK_DIR holds database.txt (the reference query and the database),
# submissions/*.txt, and expected.txt, expected.csv, expected.json: the
# reports of `relalg-check database.txt submissions/*.txt` run in CHECK_DIR.
# The seconds of CSV and JSON are set to 0.000 on both sides before they are
# compared. The report must be the same with every --jobs in JOBS (default
# 1 and 4). The check runs in a scratch copy, which must be left as it was.
set -uo pipefail

if [[ $# -lt 3 ]]; then
  echo "usage: $0 RELALG_CHECK RELALG CHECK_DIR [JOBS...]" >&2
  exit 2
fi
check=$(realpath -- "$1")
relalg=$(realpath -- "$2")
example=$(realpath -- "$3")
shift 3
jobs=("$@")
[[ ${#jobs[@]} -eq 0 ]] && jobs=(1 4)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-check-example.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT
cp -R -- "$example" "$scratch/check"
cd "$scratch/check" || exit 2
before=$(find . -type f -exec md5sum {} + | sort)
failed=0

normalise() {
  sed -E -e 's/,[0-9]+\.[0-9]{3}\r$/,0.000\r/' \
    -e 's/"seconds": [0-9]+\.[0-9]{3}/"seconds": 0.000/'
}

for format in text csv json; do
  expected=expected.${format/text/txt}
  for job in "${jobs[@]}"; do
    "$check" database.txt submissions/*.txt --format "$format" --jobs "$job" \
      >"$scratch/out" 2>"$scratch/err"
    status=$?
    if [[ $status -ne 1 ]]; then
      echo "FAIL: $format, --jobs $job: status $status, 1 expected"
      cat "$scratch/err"
      failed=1
    fi
    if [[ -s $scratch/err ]]; then
      echo "FAIL: $format, --jobs $job: standard error not empty"
      cat "$scratch/err"
      failed=1
    fi
    if ! diff -u <(normalise <"$expected") <(normalise <"$scratch/out"); then
      echo "FAIL: $format, --jobs $job: report differs (- expected, + actual)"
      failed=1
    fi
  done
done

after=$(find . -type f -exec md5sum {} + | sort)
if [[ $before != "$after" ]]; then
  echo "FAIL: the check changed its inputs"
  failed=1
fi

# The counterexamples, written to a folder, each checked with relalg.
"$check" database.txt submissions/*.txt --counterexample "$scratch/found" \
  >/dev/null 2>"$scratch/err"
status=$?
if [[ $status -ne 1 ]]; then
  echo "FAIL: --counterexample: status $status, 1 expected"
  cat "$scratch/err"
  failed=1
fi
reference=$(head -n 1 database.txt)
written=0
# The result of a run: its last block, without the result's name.
result() {
  "$relalg" "$1" "$scratch/output" || echo "relalg status $?"
  awk 'BEGIN { RS = ""; ORS = "\n" } { last = $0 } END { print last }' \
    "$scratch/output" | sed -E '1s/^[^(]*//'
}
for file in "$scratch"/found/*; do
  [[ -f $file ]] || continue
  written=$((written + 1))
  name=${file##*/}
  if [[ $(head -n 1 "$file") != "$(head -n 1 "submissions/$name")" ]]; then
    echo "FAIL: $name: line 1 is not the submission's query"
    failed=1
  fi
  as_submitted=$(result "$file")
  { printf '%s\n' "$reference"; tail -n +2 "$file"; } >"$scratch/reference"
  as_referenced=$(result "$scratch/reference")
  if [[ $as_submitted == "$as_referenced" ]]; then
    echo "FAIL: $name: the queries agree on the counterexample"
    failed=1
  else
    echo "ok: $name: the queries differ on the counterexample"
  fi
done
want=$(grep -c '; counterexample of' expected.txt)
if [[ $written -ne $want ]]; then
  echo "FAIL: $written counterexample files written, $want expected"
  failed=1
fi
exit $failed
