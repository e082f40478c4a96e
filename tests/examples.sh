#!/usr/bin/env bash
# Runs the examples of examples/ through the real binary, so that the
# expected outputs shipped beside them never go stale.
#
# Usage: examples.sh RELALG EXAMPLE.txt...
#        examples.sh RELALG DIR      (every DIR/*/*.txt)
#
# For an example NAME.txt, NAME.expected holds the expected output file and
# NAME.status the expected exit status (0 when there is none). Each example
# runs in its own scratch directory, removed on exit; the program must write
# nothing to stdout or stderr. Exits 0 iff every example passes; prints what
# differed otherwise.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 RELALG EXAMPLE.txt... | RELALG DIR" >&2
  exit 2
fi

relalg=$1
shift
if [[ $relalg == */* ]]; then
  relalg=$(realpath -- "$relalg")
fi

examples=()
for arg in "$@"; do
  if [[ -d $arg ]]; then
    shopt -s nullglob
    examples+=("$arg"/*/*.txt)
    shopt -u nullglob
  else
    examples+=("$arg")
  fi
done
if [[ ${#examples[@]} -eq 0 ]]; then
  echo "no examples found in: $*" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-examples.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT

passed=0
failed=0
for example in "${examples[@]}"; do
  base=${example%.txt}
  problems=()
  if [[ ! -f $base.expected ]]; then
    problems+=("no $base.expected beside it")
  else
    want_status=0
    if [[ -f $base.status ]]; then
      want_status=$(tr -d '[:space:]' <"$base.status")
    fi
    rm -f -- "$scratch"/*
    "$relalg" "$example" "$scratch/output" \
      </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
    got_status=$?
    if [[ $got_status != "$want_status" ]]; then
      problems+=("exit status $got_status, expected $want_status")
    fi
    if [[ -s $scratch/stdout || -s $scratch/stderr ]]; then
      problems+=("the program wrote to the console")
    fi
    if [[ ! -f $scratch/output ]]; then
      problems+=("no output file was written")
    elif ! cmp -s -- "$base.expected" "$scratch/output"; then
      problems+=("output differs from $base.expected:
$(diff -- "$base.expected" "$scratch/output" | head -n 40)")
    fi
  fi
  if [[ ${#problems[@]} -eq 0 ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $example"
    printf '  %s\n' "${problems[@]}"
  fi
done

echo "examples: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
