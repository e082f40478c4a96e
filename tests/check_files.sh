#!/usr/bin/env bash
# relalg-check's exit statuses, as diff(1) has them (0 all the same, 1 one
# differs or cannot be evaluated, 2 trouble, with the reason on standard
# error), and the rule that nothing is ever written onto DATABASE or a
# SUBMISSION: such a command ends with status 2 and leaves every file as it
# was.
#
# Usage: check_files.sh RELALG_CHECK
set -uo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 RELALG_CHECK" >&2
  exit 2
fi
check=$(realpath -- "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-check-files.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT
mkdir "$scratch/work" && cd "$scratch/work" || exit 2
failed=0

printf '%s\n' 'select(R, LT(a, 3))' 'R(a int, b int)' '1, 10' '2, 20' '3, 30' \
  >db.txt
printf '%s\n' 'select(R, LTE(a, 2))' >same.txt
printf '%s\n' 'select(R, LTE(a, 3))' >wrong.txt
printf '%s\n' 'select(S, LT(a, 3))' >broken.txt
printf '%s\n' 'select(R, GE(a, 3))' 'R(a int)' >bad-reference.txt
mkdir folder
ln -s same.txt link-to-same.txt

# run WHAT WANT_STATUS WANT_ERROR COMMAND...: runs COMMAND, compares the
# status, and requires standard error to hold WANT_ERROR (empty: to be
# empty). Every file of the folder must be left as it was.
run() {
  local what=$1 want=$2 want_error=$3 status=0 before after
  shift 3
  before=$(find . -exec stat -c '%n %s %Y %i' {} + 2>/dev/null | sort;
           find . -type f -exec md5sum {} + | sort)
  "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  local said
  said=$(cat "$scratch/err")
  if [[ $status -ne $want ]]; then
    echo "FAIL: $what: status $status, $want expected"
    echo "$said"
    failed=1
    return
  fi
  if [[ -z $want_error && -n $said ]] ||
    [[ -n $want_error && $said != *"$want_error"* ]]; then
    echo "FAIL: $what: standard error: $said"
    failed=1
    return
  fi
  after=$(find . -exec stat -c '%n %s %Y %i' {} + 2>/dev/null | sort;
          find . -type f -exec md5sum {} + | sort)
  if [[ $before != "$after" ]]; then
    echo "FAIL: $what: files changed"
    diff <(echo "$before") <(echo "$after")
    failed=1
    return
  fi
  echo "ok: $what: status $status"
}

run "every submission the same" 0 "" "$check" db.txt same.txt
run "one differs" 1 "" "$check" db.txt same.txt wrong.txt
run "one cannot be evaluated" 1 "" "$check" db.txt broken.txt
run "--query that differs" 1 "" "$check" db.txt --query 'R'
run "--help" 0 "" "$check" --help
grep -q "^usage: relalg-check DATABASE SUBMISSION" "$scratch/out" ||
  { echo "FAIL: --help shows no usage"; failed=1; }
run "--version" 0 "" "$check" --version
run "DATABASE over --max-tuples: verdict and counts only" 1 "" \
  "$check" db.txt wrong.txt --max-tuples 2
grep -q "wrong.txt: differs: 0 missing, 1 extra; no counterexample searched" \
  "$scratch/out" && grep -q "DATABASE has 3 tuple lines, more than --max-tuples 2" \
  "$scratch/out" || { echo "FAIL: --max-tuples: $(cat "$scratch/out")"; failed=1; }
# Over --max-tuples the submissions that load what the reference loads are
# run over its relations, the others (a literal the reference lacks) load
# their own: the report must not tell which, whatever the threads.
printf '%s\n' "select(R, NEQ(a, 'x'))" >literal.txt
for jobs in 1 3; do
  run "over --max-tuples, --jobs $jobs" 1 "" "$check" db.txt same.txt \
    wrong.txt broken.txt literal.txt --max-tuples 2 --jobs "$jobs"
  cp "$scratch/out" "$scratch/out-$jobs"
done
cmp -s "$scratch/out-1" "$scratch/out-3" ||
  { echo "FAIL: over --max-tuples, --jobs 1 and 3 differ"; failed=1; }
for line in "same.txt: same" \
  "wrong.txt: differs: 0 missing, 1 extra; no counterexample searched" \
  "broken.txt: cannot be evaluated" \
  "broken.txt:1:8: error: no relation is named \`S\`" \
  "literal.txt: differs: 0 missing, 1 extra; no counterexample searched (1 warning)"; do
  grep -qF -- "$line" "$scratch/out-1" ||
    { echo "FAIL: over --max-tuples: no line: $line"; failed=1; }
done
rm literal.txt
run "no arguments" 2 "usage:" "$check"
run "no submission" 2 "no SUBMISSION" "$check" db.txt
run "unknown option" 2 "unknown option" "$check" db.txt same.txt --fast
run "--jobs 0" 2 "--jobs takes" "$check" db.txt same.txt --jobs 0
run "--format xml" 2 "--format takes" "$check" db.txt same.txt --format xml
run "--search-limit without a number" 2 "--search-limit takes" \
  "$check" db.txt same.txt --search-limit many
run "DATABASE missing" 2 "missing.txt: cannot be read" \
  "$check" missing.txt same.txt
run "DATABASE a folder" 2 "folder: cannot be read" "$check" folder same.txt
run "SUBMISSION missing" 2 "nothere.txt: cannot be read" \
  "$check" db.txt same.txt nothere.txt
run "reference cannot be evaluated" 2 "cannot be evaluated" \
  "$check" bad-reference.txt same.txt
run "counterexample onto DATABASE" 2 "never written onto" \
  "$check" db.txt wrong.txt --counterexample db.txt
run "counterexample onto the SUBMISSION" 2 "never written onto" \
  "$check" db.txt wrong.txt --counterexample wrong.txt
run "counterexample onto DATABASE by another path" 2 "never written onto" \
  "$check" db.txt wrong.txt --counterexample ./folder/../db.txt
run "counterexample onto a SUBMISSION by a symbolic link" 2 \
  "never written onto" "$check" db.txt link-to-same.txt \
  --counterexample same.txt
run "counterexamples into the submissions' folder" 2 "never written onto" \
  "$check" db.txt same.txt wrong.txt --counterexample .
run "one submission, --counterexample a folder" 2 "is a folder" \
  "$check" db.txt wrong.txt --counterexample folder
run "several submissions, --counterexample a file" 2 "is not a folder" \
  "$check" db.txt wrong.txt same.txt --counterexample db.txt
run "the same: no counterexample file" 0 "" \
  "$check" db.txt same.txt --counterexample new.txt
[[ -e new.txt ]] && { echo "FAIL: a file written for a query that is the same"; failed=1; }

# Writing that fails is trouble.
status=0
"$check" db.txt wrong.txt --counterexample /dev/full >/dev/null 2>"$scratch/err" ||
  status=$?
if [[ $status -ne 2 ]] || ! grep -q "cannot be written" "$scratch/err"; then
  echo "FAIL: counterexample to a full device: status $status"
  failed=1
else
  echo "ok: counterexample to a full device: status 2"
fi
status=0
"$check" db.txt wrong.txt >/dev/full 2>"$scratch/err" || status=$?
if [[ $status -ne 2 ]] || ! grep -q "report cannot be written" "$scratch/err"; then
  echo "FAIL: report to a full device: status $status"
  failed=1
else
  echo "ok: report to a full device: status 2"
fi

# A counterexample written to a file is a whole input file.
status=0
"$check" db.txt wrong.txt --counterexample found.txt >/dev/null || status=$?
if [[ $status -ne 1 ]] ||
  [[ $(cat found.txt) != $'select(R, LTE(a, 3))\nR(a int, b int)\n3, 30' ]]; then
  echo "FAIL: the counterexample file: status $status"
  cat found.txt
  failed=1
else
  echo "ok: the counterexample file"
fi
exit $failed
