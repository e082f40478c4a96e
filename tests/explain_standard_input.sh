#!/usr/bin/env bash
# relalg-explain with INPUT "-" reads standard input to its end, whatever
# it is: a file, or a pipe that brings more than a pipe holds at once, give
# the account the file itself gives, under the name <stdin>. Standard input
# that cannot be read (a folder, or closed) is an input that cannot be
# read, with status 1 and the reason on standard error, and not an empty
# input.
#
# Usage: explain_standard_input.sh RELALG_EXPLAIN
set -uo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 RELALG_EXPLAIN" >&2
  exit 2
fi
explain=$1
failed=0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-explain-stdin.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT
input=$scratch/input
{
  echo "select(R, LT(a, 5))"
  echo "R(a int, b string)"
  for ((k = 0; k < 30000; ++k)); do echo "$k, 'text of tuple $k'"; done
} >"$input"

# The account of the file itself, under the name standard input has.
"$explain" "$input" --color never >"$scratch/wanted"
sed -i "s|$input|<stdin>|g" "$scratch/wanted"

# read WHAT COMMAND...: COMMAND's account must be the wanted one.
read_whole() {
  local what=$1 status=0
  shift
  "$@" >"$scratch/got" 2>"$scratch/said" || status=$?
  if [[ $status -ne 0 ]]; then
    echo "FAIL: $what: status $status, 0 expected"
    failed=1
  elif ! cmp -s "$scratch/wanted" "$scratch/got" || [[ -s $scratch/said ]]; then
    echo "FAIL: $what: not the account of the input"
    failed=1
  else
    echo "ok: $what"
  fi
}

# unreadable WHAT WHY COMMAND...: COMMAND must end with status 1, nothing
# on standard output, and WHY on standard error.
unreadable() {
  local what=$1 why=$2 status=0
  shift 2
  "$@" >"$scratch/got" 2>"$scratch/said" || status=$?
  local said
  said=$(<"$scratch/said")
  local wanted="<stdin>: error: cannot be read: $why
status 1: the input file cannot be opened"
  if [[ $status -ne 1 || -s $scratch/got || $said != "$wanted" ]]; then
    echo "FAIL: $what: status $status, standard error: $said"
    failed=1
  else
    echo "ok: $what"
  fi
}

from_file() { "$@" <"$input"; }
from_pipe() { cat -- "$input" | "$@"; }
from_folder() { "$@" <"$scratch"; }
from_closed() { "$@" <&-; }

read_whole "a file" from_file "$explain" - --color never
read_whole "a pipe" from_pipe "$explain" - --color never
unreadable "a folder" "Is a directory" from_folder "$explain" - --color never
unreadable "closed" "Bad file descriptor" from_closed "$explain" - --color never
exit "$failed"
