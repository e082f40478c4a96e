#!/usr/bin/env bash
# Hostile inputs, made at run time in a scratch folder: lines of 100 MB, a
# million empty lines, unbalanced parentheses, braces and quotes, a query
# nested 10,000 calls deep, a block of 10,000 attributes, runs ended by a
# signal, and memory running out. Every run must end with its own exit status, write nothing to
# the console, stop before the hang limit and leave an intact output file:
# the echo of the query line, then whole relation blocks (the input
# relations, then the result after a complete run). Where the output is
# known in full it is compared byte for byte.
#
# Usage: hostile.sh RELALG [--sanitized]
#
# --sanitized: RELALG is built with AddressSanitizer, which reserves more
# address space than any `ulimit -v` allows; the memory-limit cases are
# skipped. RELALG_HOSTILE_LIMIT sets the hang limit of one run in seconds
# (default 300). Prints the status and time of every run. Exits 0 iff every
# check holds.
set -uo pipefail

if [[ $# -lt 1 || $# -gt 2 || ($# -eq 2 && $2 != --sanitized) ]]; then
  echo "usage: $0 RELALG [--sanitized]" >&2
  exit 2
fi
relalg=$1
[[ $relalg == */* ]] && relalg=$(realpath -- "$relalg")
sanitized=0
[[ ${2-} == --sanitized ]] && sanitized=1
limit=${RELALG_HOSTILE_LIMIT:-300}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-hostile.XXXXXX") || exit 2
trap 'rm -rf -- "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$scratch" || exit 2

export ASAN_OPTIONS="exitcode=86:${ASAN_OPTIONS-}"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:${UBSAN_OPTIONS-}"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# fill COUNT TEXT: TEXT repeated COUNT times.
fill() {
  local i
  local chunk=$2
  for ((i = 1; i < 1024 && i < $1; i *= 2)); do chunk+=$chunk; done
  local whole=$(($1 / i))
  local part=$(($1 % i))
  local n
  for ((n = 0; n < whole; ++n)); do printf '%s' "$chunk"; done
  for ((n = 0; n < part; ++n)); do printf '%s' "$2"; done
}

# bytes COUNT BYTE: COUNT copies of one byte (fast for large counts).
bytes() {
  head -c "$1" /dev/zero | tr '\0' "$2"
}

# run NAME STATUS [MEMORY_KB]: runs relalg on NAME.in, writing NAME.out,
# under a virtual memory limit when one is given; checks the exit status
# and that nothing reached the console. Removes NAME.in afterwards.
run() {
  local name=$1 want=$2 memory=${3-}
  local start end got
  start=$(date +%s%N)
  if [[ -n $memory ]]; then
    (ulimit -v "$memory" && exec timeout "$limit" "$relalg" "$name.in" \
      "$name.out") </dev/null >"$name.stdout" 2>"$name.stderr"
  else
    timeout "$limit" "$relalg" "$name.in" "$name.out" \
      </dev/null >"$name.stdout" 2>"$name.stderr"
  fi
  got=$?
  end=$(date +%s%N)
  local ms=$(((end - start) / 1000000))
  printf '%-32s status %s in %d.%03d s\n' "$name" "$got" $((ms / 1000)) \
    $((ms % 1000))
  if [[ $got -eq 124 ]]; then
    fail "$name: still running after $limit s"
  elif [[ $got -ne $want ]]; then
    fail "$name: exit status $got, expected $want"
  fi
  if [[ -s $name.stdout || -s $name.stderr ]]; then
    fail "$name: the program wrote to the console:"
    head -c 2000 -- "$name.stdout" "$name.stderr"
  fi
  rm -f -- "$name.in" "$name.stdout" "$name.stderr"
}

# same NAME: NAME.out must equal NAME.want.
same() {
  if [[ ! -f $1.out ]]; then
    fail "$1: no output file"
  elif ! cmp -s -- "$1.want" "$1.out"; then
    fail "$1: output differs from what was expected"
    cmp -- "$1.want" "$1.out" | head -c 300
    echo
  fi
  rm -f -- "$1.out" "$1.want"
}

# result NAME: NAME.out must be NAME.want (the echo and the input
# relations) followed by one whole block: a name and schema line ending in
# ")", tuple lines, and an empty line at the end.
result() {
  local size
  size=$(stat -c %s -- "$1.want")
  if [[ ! -f $1.out ]]; then
    fail "$1: no output file"
  elif ! cmp -s -n "$size" -- "$1.want" "$1.out"; then
    fail "$1: output does not begin with the echo and the input relations"
  else
    tail -c +"$((size + 1))" -- "$1.out" >"$1.block"
    if [[ ! -s $1.block ]] || ! head -n 1 -- "$1.block" | grep -q ')$' ||
      [[ $(tail -c 2 -- "$1.block" | od -An -c | tr -d ' ') != '\n\n' ]]; then
      fail "$1: the result is not one whole block:"
      head -c 300 -- "$1.block" | od -c | head
    fi
  fi
  rm -f -- "$1.out" "$1.want" "$1.block"
}

echo "== lines of 100 MB"
big=100000000

# As the query: a name that no relation has, a literal, trailing spaces.
{ printf 'R'; bytes "$big" x; printf '\nR(a int)\n1\n'; } >query-name.in
{ printf 'R'; bytes "$big" x; printf '\n\nR(a int)\n1\n\n'; } >query-name.want
run query-name 2
same query-name

{ printf "select(R, EQ(a, '"; bytes "$big" x; printf "'))\nR(a int)\n1\n"; } \
  >query-literal.in
{ printf "select(R, EQ(a, '"; bytes "$big" x; printf "'))\n\n"; } \
  >query-literal.want
printf 'R(a int)\n1\n\nSel[R]()\n\n' >>query-literal.want
run query-literal 0
same query-literal

{ printf 'union(R, R)'; bytes "$big" ' '; printf '\nR(a int)\n1\n'; } \
  >query-spaces.in
{ printf 'union(R, R)'; bytes "$big" ' '; printf '\n\n'; } >query-spaces.want
printf 'R(a int)\n1\n\n[RUR](a int)\n1\n\n' >>query-spaces.want
run query-spaces 0
same query-spaces

# As a tuple line: one value; the last attribute taking the rest of the
# line with its commas; a line of quoted literals.
{ printf 'R\nR(a string)\n'; bytes "$big" y; printf '\n'; } >tuple-value.in
{
  printf 'R\n\nR(a string)\n'
  bytes "$big" y
  printf '\n\nR(a string)\n'
  bytes "$big" y
  printf '\n\n'
} >tuple-value.want
run tuple-value 0
same tuple-value

{
  printf 'R\nR(a int, b int)\n'
  bytes $((big / 2)) ',' | sed 's/,/1, /g'
  printf '2\n'
} >tuple-commas.in
{ bytes $((big / 2)) ',' | sed 's/,/1,/g'; printf '2\n\n'; } >tuple-commas.line
{
  printf 'R\n\nR(a int, b int)\n'
  cat tuple-commas.line
  printf 'R(a int, b int)\n'
  cat tuple-commas.line
} >tuple-commas.want
rm -f tuple-commas.line
run tuple-commas 0
same tuple-commas

{
  printf 'R\nR(a string)\n'
  bytes $((big / 4)) ',' | sed "s/,/'x',/g"
  printf "'z'\n"
} >tuple-literals.in
{ bytes $((big / 4)) ',' | sed "s/,/'x',/g"; printf "'z'\n\n"; } \
  >tuple-literals.line
{
  printf 'R\n\nR(a string)\n'
  cat tuple-literals.line
  printf 'R(a string)\n'
  cat tuple-literals.line
} >tuple-literals.want
rm -f tuple-literals.line
run tuple-literals 0
same tuple-literals

echo "== a million empty lines"
{
  printf 'R\n'
  bytes 1000000 '\n'
  printf 'R(a int)\n1\n'
  bytes 1000000 '\n'
} >empty-lines.in
printf 'R\n\nR(a int)\n1\n\nR(a int)\n1\n\n' >empty-lines.want
run empty-lines 0
same empty-lines

{
  printf 'R\n'
  yes '   ' | head -n 1000000
  printf 'R(a int)\n1\n'
  yes ' ' | head -n 1000000
} >space-lines.in
printf 'R\n\nR(a int)\n1\n\nR(a int)\n1\n\n' >space-lines.want
run space-lines 0
same space-lines

echo "== unbalanced parentheses, braces and quotes"
catalogue='R(a int, b int)\n1, 2\n3, 4\n\nS(a int, b int)\n1, 2\n'
echoed='R(a int, b int)\n1,2\n3,4\n\nS(a int, b int)\n1,2\n\n'
# status|query; status 0 queries still find a result, the others none.
unbalanced=(
  "0|union(R, S"
  "2|union(R, S))"
  "2|)union(R, S)("
  "2|union((R, S)"
  "2|(((("
  "2|))))"
  "2|()"
  "2|(R)"
  "0|select(R, EQ(a, 1)"
  "2|select(R, EQ(a, 1)))"
  "0|select(R, AND(EQ(a, 1), EQ(b, 2))"
  "2|select(R, AND(EQ(a, 1) EQ(b, 2)))"
  "2|select(R, AND{EQ,a,1,EQ,b,2)"
  "2|select(R, AND}EQ,a,1,EQ,b,2{)"
  "2|select(R, {EQ,a,1})"
  "2|select(R, }{)"
  "2|union(R, S)}"
  "2|{union(R, S)"
  "0|select(R, EQ(a, '1))"
  "2|select(R, EQ(a, '1'')))"
  "2|'union(R, S)"
  "2|union(R, S)'"
  "2|\"union(R, S)\""
  "2|\`union(R, S)\`"
  "2|$(printf '\xe2\x80\x98')union(R, S)$(printf '\xe2\x80\x99')"
)
k=0
for entry in "${unbalanced[@]}"; do
  want=${entry%%|*}
  query=${entry#*|}
  name=unbalanced-$k
  k=$((k + 1))
  printf '%s\n'"$catalogue" "$query" >"$name.in"
  printf '%s\n\n'"$echoed" "$query" >"$name.want"
  echo "$name: $query"
  run "$name" "$want"
  if [[ $want -eq 0 ]]; then
    result "$name"
  else
    same "$name"
  fi
done

# Unbalanced in the relation blocks: the header and tuple lines are cut
# by the same rules whatever they hold.
{
  printf 'union(R, S)\n'
  printf "R(a 'int, b int)\n'1, 2'\n3', 4\n\n"
  printf 'S((a int, b int\n(1, 2))\n\n'
  printf 'T)a int(\n1\n'
} >unbalanced-blocks.in
{
  printf 'union(R, S)\n\n'
  printf "R(a 'int,b int)\n'1, 2'\n3',4\n\n"
  printf 'S((a int, b in)\n(1,2))\n\n'
  printf 'T)a int( )\n1\n\n'
  printf '[RUS]()\n\n'
} >unbalanced-blocks.want
run unbalanced-blocks 0
same unbalanced-blocks

echo "== nested 10,000 calls deep"
depth=10000
{
  fill $depth 'union(R, '
  printf R
  fill $depth ')'
  printf '\nR(a int)\n1\n'
} >deep-union.in
{
  fill $depth 'union(R, '
  printf R
  fill $depth ')'
  printf '\n\nR(a int)\n1\n\n'
  fill $depth '[RU'
  printf R
  fill $depth ']'
  printf '(a int)\n1\n\n'
} >deep-union.want
run deep-union 0
same deep-union

{
  fill $depth 'project('
  printf R
  fill $depth ', a)'
  printf '\nR(a int)\n1\n'
} >deep-project.in
{
  fill $depth 'project('
  printf R
  fill $depth ', a)'
  printf '\n\nR(a int)\n1\n\n'
  fill $depth 'Pr['
  printf R
  fill $depth ']'
  printf '(a int)\n1\n\n'
} >deep-project.want
run deep-project 0
same deep-project

# Conditions: an even number of NOTs; AND and OR groups nested in their
# right and their left operands.
deep_select() {  # deep_select NAME CONDITION
  printf 'select(R, %s)\nR(a int)\n1\n2\n3\n' "$2" >"$1.in"
  printf 'select(R, %s)\n\nR(a int)\n1\n2\n3\n\n' "$2" >"$1.want"
}
deep_select deep-not "$(fill $depth 'NOT(')EQ(a, 1)$(fill $depth ')')"
printf 'Sel[R](a int)\n1\n\n' >>deep-not.want
run deep-not 0
same deep-not
deep_select deep-and "$(fill $depth 'AND(EQ(a, 1), ')EQ(a, 1)$(fill $depth ')')"
printf 'Sel[R](a int)\n1\n\n' >>deep-and.want
run deep-and 0
same deep-and
deep_select deep-or "$(fill $depth 'OR(')EQ(a, 1)$(fill $depth ', EQ(a, 2))')"
printf 'Sel[R](a int)\n1\n2\n\n' >>deep-or.want
run deep-or 0
same deep-or

{ fill $depth '('; printf R; fill $depth ')'; printf '\nR(a int)\n1\n'; } \
  >deep-parens.in
{ fill $depth '('; printf R; fill $depth ')'; printf '\n\nR(a int)\n1\n\n'; } \
  >deep-parens.want
run deep-parens 2
same deep-parens

echo "== a block of 10,000 attributes"
# R's attributes a00000..a09999, S's (by renaming) b00000..b09999; the
# product has 20,000.
a_list=$(seq -f 'a%05g int' 0 9999 | paste -sd, | sed 's/,/, /g')
b_names=$(seq -f 'b%05g' 0 9999 | paste -sd, | sed 's/,/, /g')
row0=$(seq 0 9999 | paste -sd,)
row1=$(seq 1 10000 | paste -sd,)
query="project(product(R, rename(R, S, $b_names)), a00005, b09999)"
printf '%s\nR(%s)\n%s\n%s\n' "$query" "$a_list" "$row0" "$row1" >wide.in
{
  printf '%s\n\nR(%s)\n%s\n%s\n\n' "$query" "$a_list" "$row0" "$row1"
  printf 'Pr[[R\xd7S]](a00005 int, b09999 int)\n'
  printf '5,10000\n5,9999\n6,10000\n6,9999\n\n'
} >wide.want
run wide 0
same wide

echo "== runs ended by a signal"
# A run ended with its whole process group (SIGTERM; a script's background
# jobs ignore SIGINT, so TERM stands in for Ctrl-C) or killed outright
# (SIGKILL to the run alone) keeps every line it had written: the output is
# the start of the complete one, cut at a line end.
{
  printf 'project(R, b)\n\nR(a int, b int)\n'
  seq 1 1500000 | awk '{ print $1 "," $1 % 1000 }'
} >signal.in
"$relalg" signal.in signal.want
for signal in TERM KILL; do
  name=signal-$signal
  rm -f -- "$name.out"
  # A process group of its own, so that TERM reaches the run's writer too.
  setsid "$relalg" signal.in "$name.out" </dev/null >"$name.stdout" \
    2>"$name.stderr" &
  run_pid=$!
  sleep 0.7
  if [[ $signal == TERM ]]; then
    kill -TERM -- "-$run_pid" 2>/dev/null
  else
    kill -KILL "$run_pid" 2>/dev/null
  fi
  wait "$run_pid" 2>/dev/null
  # The writer ends on its own once the run is gone.
  for ((tries = 0; tries < 100; ++tries)); do
    pgrep -f "$name.out" >/dev/null || break
    sleep 0.1
  done
  size=$(stat -c %s -- "$name.out")
  printf '%-32s %d of %d bytes kept\n' "$name" "$size" \
    "$(stat -c %s signal.want)"
  if pgrep -f "$name.out" >/dev/null; then
    fail "$name: the writer is still running"
  elif [[ $size -eq 0 ]] || ! cmp -s -n "$size" -- "$name.out" signal.want; then
    fail "$name: the output is not the start of the complete one"
  elif [[ $(tail -c 1 -- "$name.out" | od -An -c | tr -d ' ') != '\n' ]]; then
    fail "$name: the output does not end at a line end"
  fi
  if [[ -s $name.stdout || -s $name.stderr ]]; then
    fail "$name: the program wrote to the console"
  fi
  rm -f -- "$name.out" "$name.stdout" "$name.stderr"
done
rm -f -- signal.in signal.want

echo "== memory running out"
# product_case NAME LAST: the input of product(R, S) over two relations of
# the numbers 0..LAST, and the output of a run refused after loading (the
# echo and both relations, nothing after them).
product_case() {
  {
    printf 'product(R, S)\nR(a int)\n'
    seq 0 "$2"
    printf '\nS(b int)\n'
    seq 0 "$2"
  } >"$1.in"
  {
    printf 'product(R, S)\n\nR(a int)\n'
    seq 0 "$2" | LC_ALL=C sort
    printf '\nS(b int)\n'
    seq 0 "$2" | LC_ALL=C sort
    printf '\n'
  } >"$1.want"
}

# A product of two 100,000-tuple relations is refused before it is built.
product_case product-refused 99999
run product-refused 3
same product-refused

if [[ $sanitized -eq 1 ]]; then
  echo "(memory-limit cases skipped under AddressSanitizer)"
else
  memory=$((300 * 1024))
  # A product of 9,000,000 tuples does not fit in 300 MB: the input
  # relations were written, nothing after them.
  product_case product-limit 2999
  run product-limit 3 "$memory"
  same product-limit

  # Unions that grow past 300 MB.
  {
    printf 'union(R, union(S, union(T, U)))\n'
    for name in R S T U; do
      printf '%s(a string)\n' "$name"
      seq -f "$name%.0f-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" 1 300000
      printf '\n'
    done
  } >union-limit.in
  {
    printf 'union(R, union(S, union(T, U)))\n\n'
    for name in R S T U; do
      printf '%s(a string)\n' "$name"
      seq -f "$name%.0f-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" 1 300000 |
        LC_ALL=C sort
      printf '\n'
    done
  } >union-limit.want
  run union-limit 3 "$memory"
  same union-limit

  # A 100 MB tuple line that cannot be loaded in 300 MB: only the echo.
  { printf 'R\nR(a string)\n'; bytes "$big" y; printf '\n'; } >load-limit.in
  printf 'R\n\n' >load-limit.want
  run load-limit 3 "$memory"
  same load-limit
fi

if [[ $failed -ne 0 ]]; then
  echo "hostile inputs: some checks failed"
  exit 1
fi
echo "hostile inputs: every check held"
