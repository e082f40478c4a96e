#!/usr/bin/env bash
# Runs one whole-run case through the real binary and checks what it left.
#
# Usage: run_case.sh RELALG CASE_DIR
#
# CASE_DIR holds:
#   input          bytes of the input file (absent for a missing-input case)
#   status         the expected exit status
#   expected       the expected output file; when absent the output file must
#                  not exist afterwards, or, if output.before is given, must
#                  still hold exactly output.before
#   output.before  optional: an output file that exists before the run
#   args           optional: one line of arguments in place of "input output";
#                  words split on spaces, the words "input" and "output" name
#                  the files in the scratch directory, others pass unchanged
#   setup          optional: bash commands run in the scratch directory before
#                  the run (to make links to the input, say)
#
# Besides the output file, the run must create no file in the scratch
# directory.
# The run happens in a fresh temporary directory that is removed on exit. The
# program must also stay silent (nothing on stdout or stderr) and leave the
# input file unchanged. A run is stopped after RELALG_CASE_TIMEOUT seconds
# (default 60). Exits 0 iff every check holds; otherwise prints what
# differed and exits 1. Exit 2 means the case itself is malformed.
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 RELALG CASE_DIR" >&2
  exit 2
fi

relalg=$1
case_dir=$2
if [[ $relalg == */* ]]; then
  relalg=$(realpath -- "$relalg")
fi
case_dir=$(realpath -- "$case_dir")

if [[ ! -f $case_dir/status ]]; then
  echo "case $case_dir has no status file" >&2
  exit 2
fi
want_status=$(tr -d '[:space:]' <"$case_dir/status")
if [[ ! $want_status =~ ^[0-9]+$ ]]; then
  echo "case $case_dir: status file does not hold a number" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-case.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

run_dir=$scratch/run
mkdir "$run_dir"
if [[ -f $case_dir/input ]]; then
  cp -- "$case_dir/input" "$run_dir/input"
fi
if [[ -f $case_dir/output.before ]]; then
  cp -- "$case_dir/output.before" "$run_dir/output"
fi

if [[ -f $case_dir/setup ]]; then
  (cd "$run_dir" && bash -- "$case_dir/setup") || {
    echo "case $case_dir: setup failed" >&2
    exit 2
  }
fi
files_before=$(cd "$run_dir" && ls -A)

args=(input output)
if [[ -f $case_dir/args ]]; then
  args=()
  line=$(head -n 1 -- "$case_dir/args")
  read -r -a args <<<"$line"
fi

# A sanitizer report must never pass for one of the program's own statuses.
export ASAN_OPTIONS="exitcode=86:${ASAN_OPTIONS-}"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:${UBSAN_OPTIONS-}"
export LSAN_OPTIONS="exitcode=86:${LSAN_OPTIONS-}"

limit=${RELALG_CASE_TIMEOUT:-60}
(cd "$run_dir" && exec timeout "$limit" "$relalg" "${args[@]}") \
  </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
got_status=$?

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

show_diff() {  # show_diff WANT_FILE GOT_FILE
  echo "(< expected, > actual)"
  diff <(od -An -c -- "$1") <(od -An -c -- "$2") | head -n 40
}

if [[ $got_status -eq 124 ]]; then
  fail "timed out after $limit s"
elif [[ $got_status -ne $want_status ]]; then
  fail "exit status $got_status, expected $want_status"
fi

if [[ -s $scratch/stdout ]]; then
  fail "the program wrote to stdout:"
  head -c 2000 -- "$scratch/stdout"
  echo
fi
if [[ -s $scratch/stderr ]]; then
  fail "the program wrote to stderr:"
  head -c 4000 -- "$scratch/stderr"
  echo
fi

if [[ -f $case_dir/input ]] && ! cmp -s -- "$case_dir/input" "$run_dir/input"; then
  fail "the input file was changed"
fi

output=$run_dir/output
if [[ -f $case_dir/expected ]]; then
  if [[ ! -f $output ]]; then
    fail "no output file was written"
  elif ! cmp -s -- "$case_dir/expected" "$output"; then
    fail "output file differs from expected (od -c)"
    show_diff "$case_dir/expected" "$output"
  fi
elif [[ -f $case_dir/output.before ]]; then
  if [[ ! -f $output ]]; then
    fail "the pre-existing output file was removed"
  elif ! cmp -s -- "$case_dir/output.before" "$output"; then
    fail "the pre-existing output file was changed (od -c)"
    show_diff "$case_dir/output.before" "$output"
  fi
elif [[ -e $output ]]; then
  fail "an output file was written but none was expected"
fi

created=$(comm -13 <(printf '%s\n' "$files_before" output | sort) \
  <(cd "$run_dir" && ls -A | sort))
if [[ -n $created ]]; then
  fail "the run created files: $created"
fi

if [[ $failed -ne 0 ]]; then
  echo "case: $case_dir"
  echo "command: (in scratch dir) $relalg ${args[*]}"
  exit 1
fi
exit 0
