#!/usr/bin/env bash
# Hostile inputs, made at run time in a scratch folder, one kind per
# section: lines of 100 MB, a million empty lines, NUL bytes, unbalanced
# parentheses, braces and quotes, a query nested 10,000 calls deep, a block
# of 10,000 attributes, runs ended by a signal, and memory running out.
# Every run must end with its own exit status, write nothing to the console,
# stop before the hang limit and leave an intact output file: the echo of
# the query line, then whole relation blocks (the input relations, then the
# result after a complete run). Where the output is known in full it is
# compared byte for byte.
#
# Usage: hostile.sh RELALG [--sanitized] [SECTION...]
#        hostile.sh --list
#
# SECTION is one of the names in `sections` below (--list prints them, one
# a line; CMake makes one test of each); without one, every section runs. --sanitized: RELALG is built with AddressSanitizer, which
# reserves more address space than any `ulimit -v` allows; the cases under
# a memory limit are skipped. RELALG_HOSTILE_LIMIT sets the hang limit of
# one run in seconds (default 300). Prints the status and time of every
# run. Exits 0 iff every check holds.
set -euo pipefail

sections=(long-lines empty-lines nul-bytes unbalanced deep-nesting
  many-attributes killed-run full-disk memory-limits)

usage() {
  echo "usage: $0 RELALG [--sanitized] [SECTION...]" >&2
  echo "sections: ${sections[*]}" >&2
  exit 2
}
[[ $# -ge 1 ]] || usage
if [[ $1 == --list ]]; then
  printf '%s\n' "${sections[@]}"
  exit 0
fi
relalg=$1
shift
[[ $relalg == */* ]] && relalg=$(realpath -- "$relalg")
sanitized=0
chosen=()
for arg in "$@"; do
  if [[ $arg == --sanitized ]]; then
    sanitized=1
  elif [[ " ${sections[*]} " == *" $arg "* ]]; then
    chosen+=("$arg")
  else
    usage
  fi
done
((${#chosen[@]} > 0)) || chosen=("${sections[@]}")
limit=${RELALG_HOSTILE_LIMIT:-300}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/relalg-hostile.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
cd "$scratch"

export ASAN_OPTIONS="exitcode=86:${ASAN_OPTIONS-}"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:${UBSAN_OPTIONS-}"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# repeat COUNT TEXT: TEXT written COUNT times (TEXT holds no backslash).
# awk doubles a chunk up to 65,536 copies and writes it whole, which makes
# 100 MB in a fraction of a second.
repeat() {
  awk -v count="$1" -v text="$2" 'BEGIN {
    chunk = text
    copies = 1
    while (copies * 2 <= count && copies < 65536) {
      chunk = chunk chunk
      copies *= 2
    }
    for (; count >= copies; count -= copies) printf "%s", chunk
    for (; count > 0; --count) printf "%s", text
  }'
}

# bytes COUNT BYTE: COUNT copies of one byte (fast for large counts).
bytes() {
  head -c "$1" /dev/zero | tr '\0' "$2"
}

# running PID: true while the process runs (an ended one that nothing has
# waited for yet, a zombie, does not count: not every init reaps them).
running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

# size_of FILE: the size of FILE in bytes, 0 when it does not exist.
size_of() {
  stat -c %s -- "$1" 2>/dev/null || echo 0
}

# run NAME STATUS [MEMORY_KB]: runs relalg on NAME.in, writing NAME.out,
# under a virtual memory limit when one is given; checks the exit status
# and that nothing reached the console. Removes NAME.in afterwards.
run() {
  local name=$1 want=$2 memory=${3-}
  local start end got=0
  start=$(date +%s%N)
  if [[ -n $memory ]]; then
    (ulimit -v "$memory" && exec timeout "$limit" "$relalg" "$name.in" \
      "$name.out") </dev/null >"$name.stdout" 2>"$name.stderr" || got=$?
  else
    timeout "$limit" "$relalg" "$name.in" "$name.out" \
      </dev/null >"$name.stdout" 2>"$name.stderr" || got=$?
  fi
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
    cmp -- "$1.want" "$1.out" | head -c 300 || true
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
      head -c 300 -- "$1.block" | od -c | head || true
    fi
  fi
  rm -f -- "$1.out" "$1.want" "$1.block"
}

section_long_lines() {
  local big=100000000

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

  { printf 'R\nR(a int, b int)\n'; repeat $((big / 2)) '1, '; printf '2\n'; } \
    >tuple-commas.in
  { repeat $((big / 2)) '1,'; printf '2\n\n'; } >tuple-commas.line
  {
    printf 'R\n\nR(a int, b int)\n'
    cat tuple-commas.line
    printf 'R(a int, b int)\n'
    cat tuple-commas.line
  } >tuple-commas.want
  rm -f tuple-commas.line
  run tuple-commas 0
  same tuple-commas

  { printf 'R\nR(a string)\n'; repeat $((big / 4)) "'x',"; printf "'z'\n"; } \
    >tuple-literals.in
  { repeat $((big / 4)) "'x',"; printf "'z'\n\n"; } >tuple-literals.line
  {
    printf 'R\n\nR(a string)\n'
    cat tuple-literals.line
    printf 'R(a string)\n'
    cat tuple-literals.line
  } >tuple-literals.want
  rm -f tuple-literals.line
  run tuple-literals 0
  same tuple-literals
}

section_empty_lines() {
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
    repeat 1000000 $'   \n'
    printf 'R(a int)\n1\n'
    repeat 1000000 $' \n'
  } >space-lines.in
  printf 'R\n\nR(a int)\n1\n\nR(a int)\n1\n\n' >space-lines.want
  run space-lines 0
  same space-lines
}

# NUL bytes are text like any other byte: in a value of a million of them,
# in a relation name (and so in the result's name), and in a literal that
# a selection compares.
section_nul_bytes() {
  local nuls=1000000
  { printf 'R\nR(a string)\n'; bytes "$nuls" '\0'; printf '\n'; } >nul-value.in
  {
    printf 'R\n\nR(a string)\n'
    bytes "$nuls" '\0'
    printf '\n\nR(a string)\n'
    bytes "$nuls" '\0'
    printf '\n\n'
  } >nul-value.want
  run nul-value 0
  same nul-value

  printf 'union(N\0, N\0)\nN\0(a int)\n1\n' >nul-name.in
  printf 'union(N\0, N\0)\n\nN\0(a int)\n1\n\n[N\0UN\0](a int)\n1\n\n' \
    >nul-name.want
  run nul-name 0
  same nul-name

  printf "select(R, EQ(a, '\0\0'))\nR(a string)\n'\0y'\n'\0\0'\n'x'\n" \
    >nul-literal.in
  {
    printf "select(R, EQ(a, '\0\0'))\n\nR(a string)\n'\0\0'\n'\0y'\n'x'\n\n"
    printf "Sel[R](a string)\n'\0\0'\n\n"
  } >nul-literal.want
  run nul-literal 0
  same nul-literal
}

section_unbalanced() {
  local catalogue='R(a int, b int)\n1, 2\n3, 4\n\nS(a int, b int)\n1, 2\n'
  local echoed='R(a int, b int)\n1,2\n3,4\n\nS(a int, b int)\n1,2\n\n'
  # status|query; status 0 queries still find a result, the others none.
  local unbalanced=(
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
  local k=0 entry want query name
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
}

# deep_select NAME CONDITION: the input of select(R, CONDITION) over the
# tuples 1, 2 and 3, and the start of its output (the echo and R).
deep_select() {
  printf 'select(R, %s)\nR(a int)\n1\n2\n3\n' "$2" >"$1.in"
  printf 'select(R, %s)\n\nR(a int)\n1\n2\n3\n\n' "$2" >"$1.want"
}

section_deep_nesting() {
  local depth=10000
  {
    repeat $depth 'union(R, '
    printf R
    repeat $depth ')'
    printf '\nR(a int)\n1\n'
  } >deep-union.in
  {
    repeat $depth 'union(R, '
    printf R
    repeat $depth ')'
    printf '\n\nR(a int)\n1\n\n'
    repeat $depth '[RU'
    printf R
    repeat $depth ']'
    printf '(a int)\n1\n\n'
  } >deep-union.want
  run deep-union 0
  same deep-union

  {
    repeat $depth 'project('
    printf R
    repeat $depth ', a)'
    printf '\nR(a int)\n1\n'
  } >deep-project.in
  {
    repeat $depth 'project('
    printf R
    repeat $depth ', a)'
    printf '\n\nR(a int)\n1\n\n'
    repeat $depth 'Pr['
    printf R
    repeat $depth ']'
    printf '(a int)\n1\n\n'
  } >deep-project.want
  run deep-project 0
  same deep-project

  # Conditions: an even number of NOTs; AND and OR groups nested in their
  # right and their left operands.
  deep_select deep-not "$(repeat $depth 'NOT(')EQ(a, 1)$(repeat $depth ')')"
  printf 'Sel[R](a int)\n1\n\n' >>deep-not.want
  run deep-not 0
  same deep-not
  deep_select deep-and \
    "$(repeat $depth 'AND(EQ(a, 1), ')EQ(a, 1)$(repeat $depth ')')"
  printf 'Sel[R](a int)\n1\n\n' >>deep-and.want
  run deep-and 0
  same deep-and
  deep_select deep-or \
    "$(repeat $depth 'OR(')EQ(a, 1)$(repeat $depth ', EQ(a, 2))')"
  printf 'Sel[R](a int)\n1\n2\n\n' >>deep-or.want
  run deep-or 0
  same deep-or

  { repeat $depth '('; printf R; repeat $depth ')'; printf '\nR(a int)\n1\n'; } \
    >deep-parens.in
  {
    repeat $depth '('
    printf R
    repeat $depth ')'
    printf '\n\nR(a int)\n1\n\n'
  } >deep-parens.want
  run deep-parens 2
  same deep-parens
}

section_many_attributes() {
  # R's attributes a00000..a09999, S's (by renaming) b00000..b09999; the
  # product has 20,000.
  local a_list b_names row0 row1 query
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
}

# A run ended with its whole process group (SIGTERM; a script's background
# jobs ignore SIGINT, so TERM stands in for Ctrl-C; or SIGKILL) or killed
# alone (SIGKILL) keeps every line it had handed over, and only whole
# lines: the output is the start of the complete one, cut at a line end.
# The writer process is stopped once the output has begun, so the run,
# which has about 14 MB still to write, soon waits for room and cannot
# finish; the signal comes while it waits, with the ring full, and the
# writer then goes on, writes what it was given and ends by itself.
section_killed_run() {
  local complete
  {
    printf 'project(R, b)\n\nR(a int, b int)\n'
    seq 1 1500000 | awk '{ print $1 "," $1 % 1000 }'
  } >signal.in
  if ! "$relalg" signal.in signal.want; then
    fail "signal: the run that is not ended failed"
    return
  fi
  complete=$(size_of signal.want)

  local kind signal target name run_pid writer status size deadline
  for kind in TERM-group KILL-run KILL-group; do
    signal=${kind%-*}
    target=${kind#*-}
    name=signal-$kind
    rm -f -- "$name.out"
    # A process group of its own, which the group's signals reach.
    setsid "$relalg" signal.in "$name.out" </dev/null >"$name.stdout" \
      2>"$name.stderr" &
    run_pid=$!
    # These waits end on what they wait for; the deadline only keeps a
    # broken build from hanging the test.
    deadline=$((SECONDS + 120))
    writer=
    while [[ -z $writer || $(size_of "$name.out") -eq 0 ]] &&
      ((SECONDS < deadline)) && kill -0 "$run_pid" 2>/dev/null; do
      writer=$(pgrep -P "$run_pid" | head -n 1) || writer=
      sleep 0.01
    done
    if [[ -z $writer ]] || ! kill -STOP "$writer" 2>/dev/null; then
      fail "$name: no writer process to stop"
      kill -KILL "$run_pid" 2>/dev/null
      wait "$run_pid" 2>/dev/null
      continue
    fi
    # The run's only sleep is its pause while it waits for room.
    until [[ $(cat "/proc/$run_pid/wchan" 2>/dev/null) == *nanosleep* ]] ||
      ((SECONDS >= deadline)) || ! kill -0 "$run_pid" 2>/dev/null; do
      sleep 0.01
    done
    if [[ $target == group ]]; then
      kill "-$signal" -- "-$run_pid" 2>/dev/null || true
    else
      kill "-$signal" "$run_pid" 2>/dev/null || true
    fi
    status=0
    wait "$run_pid" 2>/dev/null || status=$?
    kill -CONT "$writer" 2>/dev/null
    while running "$writer" && ((SECONDS < deadline)); do
      sleep 0.01
    done
    size=$(size_of "$name.out")
    printf '%-32s %d of %d bytes kept\n' "$name" "$size" "$complete"
    if [[ $status -ne $((128 + $(kill -l "$signal"))) ]]; then
      fail "$name: the run was not ended by SIG$signal (status $status)"
    fi
    if running "$writer"; then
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
}

# A run whose output does not fit (a limit on file sizes stands in for a
# full disk; a write past it fails as on a full disk) ends with status 4,
# and OUTPUT holds the lines that fitted, whole: cut back to its last line
# end, with every line before it. Lines short, and longer than what the run
# hands its writer process at once (6 MiB).
section_full_disk() {
  local name limit_kb size status
  {
    printf 'project(R, b)\n\nR(a int, b int)\n'
    seq 1 200000 | awk '{ print $1 "," $1 % 1000 }'
  } >disk-short.in
  {
    printf 'R\nR(a string)\n'
    bytes $((6 << 20)) p
    printf '\n'
    bytes $((6 << 20)) q
    printf '\n'
  } >disk-long.in
  for name in disk-short:512 disk-long:9216; do
    limit_kb=${name#*:}
    name=${name%:*}
    "$relalg" "$name.in" "$name.want"
    rm -f -- "$name.out"
    status=0
    (ulimit -f "$limit_kb" && exec "$relalg" "$name.in" "$name.out") \
      >"$name.console" 2>&1 || status=$?
    size=$(size_of "$name.out")
    printf '%-32s status %d, %d of %d bytes kept\n' "$name" "$status" \
      "$size" "$(size_of "$name.want")"
    if [[ $status -ne 4 ]]; then
      fail "$name: status $status where 4 was expected"
    fi
    if [[ -s $name.console ]]; then
      fail "$name: the program wrote to the console"
    fi
    if [[ $size -gt $((limit_kb * 1024)) ]] ||
      ! cmp -s -n "$size" -- "$name.out" "$name.want"; then
      fail "$name: the output is not the start of the complete one"
    elif [[ $size -gt 0 &&
      $(tail -c 1 -- "$name.out" | od -An -c | tr -d ' ') != '\n' ]]; then
      fail "$name: the output does not end at a line end"
    elif [[ $(head -c $((limit_kb * 1024)) -- "$name.want" | wc -l) -ne \
      $(wc -l <"$name.out") ]]; then
      fail "$name: lines that fitted are missing"
    fi
    rm -f -- "$name.in" "$name.out" "$name.want" "$name.console"
  done
}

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

section_memory_limits() {
  # A product of two 100,000-tuple relations is refused before it is built.
  product_case product-refused 99999
  run product-refused 3
  same product-refused

  if [[ $sanitized -eq 1 ]]; then
    echo "(cases under a memory limit skipped under AddressSanitizer)"
    return
  fi
  local memory=$((300 * 1024)) name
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
  { printf 'R\nR(a string)\n'; bytes 100000000 y; printf '\n'; } \
    >load-limit.in
  printf 'R\n\n' >load-limit.want
  run load-limit 3 "$memory"
  same load-limit
}

for section in "${chosen[@]}"; do
  echo "== $section"
  "section_${section//-/_}"
done

if [[ $failed -ne 0 ]]; then
  echo "hostile inputs (${chosen[*]}): some checks failed"
  exit 1
fi
echo "hostile inputs (${chosen[*]}): every check held"
