#!/usr/bin/env bash
# relalg-explain ends with status 1, and says why on standard error, when
# standard output does not take its account (a full device, or standard
# output closed), or the page's file does not take the page, whatever the
# run's own status would have been.
#
# Usage: explain_unwritable.sh RELALG_EXPLAIN INPUT
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 RELALG_EXPLAIN INPUT" >&2
  exit 2
fi
explain=$1
input=$2
failed=0

# check WHAT WANT COMMAND...: runs COMMAND with standard error caught,
# which must say why when WANT is not 0: "cannot write to standard output"
# unless $why says otherwise.
why="cannot write to standard output"
check() {
  local what=$1 want=$2 status=0 said
  shift 2
  said=$("$@" 2>&1 >/dev/null) || status=$?
  if [[ $status -ne $want ]]; then
    echo "FAIL: $what: status $status, $want expected"
    failed=1
  elif [[ $want -ne 0 && $said != *"$why"* ]]; then
    echo "FAIL: $what: standard error does not say why: $said"
    failed=1
  else
    echo "ok: $what: status $status"
  fi
}

full() { "$@" >/dev/full; }
closed() { "$@" >&-; }

check "the account, written" 0 "$explain" "$input" --color never
check "the account to a full device" 1 full "$explain" "$input"
check "the account to a closed standard output" 1 closed "$explain" "$input"
check "a query refused (status 2), to a full device" 1 \
  full "$explain" "$input" --query 'union(R'
check "the page to a full device" 1 full "$explain" "$input" --html -
check "the help to a closed standard output" 1 closed "$explain" --help
check "the version to a closed standard output" 1 closed "$explain" --version
why="cannot write /dev/full: the page was not written in full"
check "the page to a full file" 1 "$explain" "$input" --html /dev/full
exit "$failed"
