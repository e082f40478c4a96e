#!/usr/bin/env bash
# A good query gives no warning: runs relalg-explain on one example of
# examples/ and checks that it ends with the example's exit status and
# prints no warning.
#
# Usage: explain_clean.sh RELALG_EXPLAIN EXAMPLE.txt
set -uo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: $0 RELALG_EXPLAIN EXAMPLE.txt" >&2
  exit 2
fi
program=$1
example=$2
want_status=0
if [[ -f ${example%.txt}.status ]]; then
  want_status=$(tr -d '[:space:]' <"${example%.txt}.status")
fi
output=$("$program" "$example" --color never)
got_status=$?
failed=0
if [[ $got_status -ne $want_status ]]; then
  echo "FAIL: exit status $got_status, expected $want_status"
  failed=1
fi
if grep -E '^[^ ].*:[0-9]+:[0-9]+: warning: ' <<<"$output"; then
  echo "FAIL: a good query got the warnings above"
  failed=1
fi
exit $failed
