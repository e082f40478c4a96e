#!/usr/bin/env bash
# Runs one relalg-explain case and compares what it printed.
#
# Usage: run_explain_case.sh RELALG_EXPLAIN CASE_DIR
#
# CASE_DIR holds:
#   input            the input file (absent for a missing-input case)
#   args             optional: one line of arguments in place of
#                    "input --color never"; words split on spaces, except
#                    that a word in double quotes may hold spaces
#   expected         the expected standard output
#   expected.stderr  optional: the expected standard error (else it must be
#                    empty)
#   status           the expected exit status
#   stdin            optional: what the run reads on standard input (else
#                    /dev/null)
#
# The run happens in a fresh temporary directory, removed on exit; it must
# leave the input unchanged and create no file. Exits 0 iff every check
# holds; otherwise prints what differed and exits 1.
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 RELALG_EXPLAIN CASE_DIR" >&2
  exit 2
fi
program=$(realpath -- "$1")
case_dir=$(realpath -- "$2")
want_status=$(tr -d '[:space:]' <"$case_dir/status")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-explain-case.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT
run_dir=$scratch/run
mkdir "$run_dir"
[[ -f $case_dir/input ]] && cp -- "$case_dir/input" "$run_dir/input"

args=(input --color never)
if [[ -f $case_dir/args ]]; then
  eval "args=($(head -n 1 -- "$case_dir/args"))"
fi

stdin=/dev/null
[[ -f $case_dir/stdin ]] && stdin=$case_dir/stdin
(cd "$run_dir" && exec timeout 60 "$program" "${args[@]}") \
  <"$stdin" >"$scratch/stdout" 2>"$scratch/stderr"
got_status=$?

failed=0
if [[ $got_status -ne $want_status ]]; then
  echo "FAIL: exit status $got_status, expected $want_status"
  failed=1
fi
if ! diff -u -- "$case_dir/expected" "$scratch/stdout"; then
  echo "FAIL: standard output differs (- expected, + actual)"
  failed=1
fi
want_stderr=/dev/null
[[ -f $case_dir/expected.stderr ]] && want_stderr=$case_dir/expected.stderr
if ! diff -u -- "$want_stderr" "$scratch/stderr"; then
  echo "FAIL: standard error differs (- expected, + actual)"
  failed=1
fi
if [[ -f $case_dir/input ]] && ! cmp -s -- "$case_dir/input" "$run_dir/input"; then
  echo "FAIL: the input file was changed"
  failed=1
fi
created=$(cd "$run_dir" && ls -A | grep -vx input)
if [[ -n $created ]]; then
  echo "FAIL: the run created files: $created"
  failed=1
fi
[[ $failed -ne 0 ]] && echo "case: $case_dir"
exit $failed
