#!/usr/bin/env python3
"""Whole-run benchmark of relalg against SQLite, DuckDB and a floor.

Workloads (the query is the first line of each input file):

  load       R(a int, b int, c string), 1,000,000 tuples (a < 10^7,
             b < 1000, c one of 100,000 words); select(R,EQ(a,x)), which
             selects nothing, so the run is loading and echo
  select     the same R; select(R,AND(GT(a,5000000),LT(b,100)))
  product    A(a int, b int), B(c int, d int), 1,000 tuples each;
             product(A,B)
  productselect
             A and B likewise (other values); select(product(A,B),LT(a,c)),
             a product of a million tuples of which about half are kept
  setops     R and S as above, 500,000 tuples each, half of them in both;
             minus(union(R,S),S)
  project    the same R as load; project(R,b)
  literals   R(id int, name string), 200,000 tuples, name a quoted literal
             with a space, 100,000 distinct texts; select(R,EQ(name,'w 123'))
  deep       R0..R9(a int, b int), 20 tuples each;
             union(R0,union(R1,...)) nested 2,000 calls deep
  deep20k    R(a int, b int), 20 tuples; project(project(...(R,a)...,a),a)
             nested 20,000 calls deep; relalg only (no peer parses SQL
             nested that deep), under the same time limit as literals1m
  deepunion20k
             deep's relations and union nested 20,000 calls deep; relalg
             only, likewise
  manyrelations
             R0..R99999(a int, b string), one tuple each (i,'vi' in Ri);
             union(R0,R99999); relalg only, under the same time limit
  literals1m as literals with 1,000,000 tuples and as many distinct texts;
             relalg only, under a time limit (--literals1m-timeout)
  load10, select10
             load and select at scale 10: R with 10,000,000 tuples (about
             190 MiB); relalg only, under the same time limit. A last table
             sets their time and memory beside scale 1's and beside n log n

Inputs are generated from fixed seeds into a scratch folder outside the
repository (default /tmp/relalg-bench) and reused while the generator is
unchanged. Each round runs relalg, then each peer, then the floor, on the
same data; --repeat rounds are run and the median wall time and the peak
resident memory (getrusage of the waited-for child) are reported.

Peers, each importing the same data as CSV and writing every input
relation and the result, with SELECT DISTINCT ... ORDER BY, into one file:
  sqlite   the sqlite3 program, in-memory database
  duckdb   DuckDB through the npm package @duckdb/node-api, run by a small
           node script (installed with npm into <scratch>/node when missing)
Floor: `LC_ALL=C sort -u` of the input's tuple lines, plus writing as many
lines as relalg's output has with one write() per line (the cost of the
line-end flush).

Every relalg run must exit 0 and its final block must be named as expected
and hold the number of tuples the generator computed; a peer's output must
have the number of lines the generator computed.

relalg-explain (--explain, default build/release/relalg-explain when it is
there) runs in each round of every workload too (EXPLAINED), on the same
input; a second table gives its median time and peak memory beside
relalg's, and their ratios. Each explained run must exit 0 and show the
expected result; one over the time limit is reported as such.

Usage:
  python3 bench/run.py --relalg build/release/relalg
  python3 bench/run.py --only setops,project --repeat 5 --no-peers
"""

import argparse
import bisect
import json
import math
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time

# Bump when the generated data changes, so that cached inputs are rebuilt.
GENERATOR_VERSION = 4

WORKLOADS = [
    "load", "select", "product", "productselect", "setops", "project",
    "literals", "deep", "literals1m", "load10", "select10", "deep20k",
    "deepunion20k", "manyrelations",
]
RELALG_ONLY = {"literals1m", "load10", "select10", "deep20k", "deepunion20k",
               "manyrelations"}
# Workloads at scale 10, each with its workload at scale 1.
SCALED = {"load10": "load", "select10": "select"}
# Workloads that relalg-explain runs too: every one, so that its cost
# beside relalg's is seen on wide data and on deep queries alike.
EXPLAINED = tuple(WORKLOADS)
DUCKDB_PACKAGE = "@duckdb/node-api"
# The version the figures of docs/performance.md were taken with.
DUCKDB_VERSION = "1.5.6-r.1"
DEEP_CALLS = 2000
DEEP20K_CALLS = 20_000
MANY_RELATIONS = 100_000

# Columns of a relation: (name, relalg type, SQL type).
R_COLUMNS = [("a", "int", "INTEGER"), ("b", "int", "INTEGER"),
             ("c", "string", "VARCHAR")]
LITERAL_COLUMNS = [("id", "int", "INTEGER"), ("name", "string", "VARCHAR")]


def repo_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------- data


class Relation:
    """A generated relation: its columns and its tuples as value texts.

    `quoted` names the columns whose values are written as quoted literals
    in the relalg input (and bare in the CSV files).
    """

    def __init__(self, name, columns, rows, quoted=()):
        self.name = name
        self.columns = columns
        self.rows = rows
        self.quoted = set(quoted)

    def header(self):
        decls = ", ".join(f"{n} {t}" for n, t, _ in self.columns)
        return f"{self.name}({decls})"

    def tuple_line(self, row):
        return ",".join(
            f"'{v}'" if n in self.quoted else v
            for (n, _, _), v in zip(self.columns, row))

    def distinct(self):
        return len(set(self.rows))


def words(rng, count):
    """`count` distinct lowercase words of 4 to 10 letters."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    seen = set()
    out = []
    while len(out) < count:
        w = "".join(rng.choice(letters) for _ in range(rng.randint(4, 10)))
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


def r_rows(rng, vocabulary, count):
    return [(str(rng.randrange(10**7)), str(rng.randrange(1000)),
             vocabulary[rng.randrange(len(vocabulary))])
            for _ in range(count)]


def distinct_r_rows(rng, vocabulary, count):
    seen = set()
    out = []
    while len(out) < count:
        row = (str(rng.randrange(10**7)), str(rng.randrange(1000)),
               vocabulary[rng.randrange(len(vocabulary))])
        if row not in seen:
            seen.add(row)
            out.append(row)
    return out


def deep_query(calls):
    """union(R0,union(R1,...union(Rk,R0)...)) and its result name."""
    first = [f"R{k % 10}" for k in range(calls)]
    last = f"R{calls % 10}"
    query = last
    name = last
    for arg in reversed(first):
        query = f"union({arg},{query})"
        name = f"[{arg}U{name}]"
    return query, name


def deep_project_query(calls):
    """project(project(...project(R,a)...,a),a) and its result name."""
    return ("project(" * calls + "R,a" + ",a)" * calls,
            "Pr[" * calls + "R" + "]" * calls)


def deep_sql(calls):
    """The same union in SQL. SQLite allows at most 500 terms in one
    compound select, so the terms are grouped 250 to a subquery."""
    terms = [f"SELECT * FROM R{k % 10}" for k in range(calls)]
    terms.append(f"SELECT * FROM R{calls % 10}")
    groups = [terms[i:i + 250] for i in range(0, len(terms), 250)]
    return " UNION ".join(
        "SELECT * FROM (" + " UNION ".join(g) + ")" for g in groups)


def build_workload(name, cache):
    """Returns (query, relations, result name, expected result tuples,
    SQL of the result, ORDER BY column list of the result)."""
    if name in ("load10", "select10"):
        if "r10m" not in cache:
            rng = random.Random(1007)
            vocabulary = words(rng, 100_000)
            cache["r10m"] = Relation("R", R_COLUMNS,
                                     r_rows(rng, vocabulary, 10_000_000))
        cache["r1m"], saved = cache["r10m"], cache.get("r1m")
        try:
            return build_workload(SCALED[name], cache)
        finally:
            if saved is None:
                del cache["r1m"]
            else:
                cache["r1m"] = saved
    if name in ("load", "select", "project"):
        if "r1m" not in cache:
            rng = random.Random(1001)
            vocabulary = words(rng, 100_000)
            cache["r1m"] = Relation("R", R_COLUMNS,
                                    r_rows(rng, vocabulary, 1_000_000))
        r = cache["r1m"]
        if name == "load":
            return ("select(R,EQ(a,x))", [r], "Sel[R]", 0,
                    "SELECT * FROM R WHERE a = -1", "a, b, c")
        if name == "select":
            hits = {row for row in r.rows
                    if int(row[0]) > 5_000_000 and int(row[1]) < 100}
            return ("select(R,AND(GT(a,5000000),LT(b,100)))", [r], "Sel[R]",
                    len(hits), "SELECT * FROM R WHERE a > 5000000 AND b < 100",
                    "a, b, c")
        values = {row[1] for row in r.rows}
        return ("project(R,b)", [r], "Pr[R]", len(values), "SELECT b FROM R",
                "b")
    if name in ("product", "productselect"):
        rng = random.Random(1002 if name == "product" else 1009)
        a = Relation("A", [("a", "int", "INTEGER"), ("b", "int", "INTEGER")],
                     [(str(x), str(rng.randrange(1000)))
                      for x in rng.sample(range(10**6), 1000)])
        b = Relation("B", [("c", "int", "INTEGER"), ("d", "int", "INTEGER")],
                     [(str(x), str(rng.randrange(1000)))
                      for x in rng.sample(range(10**6), 1000)])
        if name == "product":
            return ("product(A,B)", [a, b], "[A\u00d7B]",
                    a.distinct() * b.distinct(), "SELECT * FROM A, B",
                    "a, b, c, d")
        # Both operands' tuples are distinct, so every pair is a tuple of
        # the product; count the pairs with a < c.
        cs = sorted(int(row[0]) for row in set(b.rows))
        kept = sum(len(cs) - bisect.bisect_right(cs, int(row[0]))
                   for row in set(a.rows))
        return ("select(product(A,B),LT(a,c))", [a, b],
                "Sel[[A\u00d7B]]", kept,
                "SELECT * FROM A, B WHERE a < c", "a, b, c, d")
    if name == "manyrelations":
        rels = [Relation(f"R{i}", [("a", "int", "INTEGER"),
                                   ("b", "string", "VARCHAR")],
                         [(str(i), f"v{i}")], quoted=("b",))
                for i in range(MANY_RELATIONS)]
        last = f"R{MANY_RELATIONS - 1}"
        return (f"union(R0,{last})", rels, f"[R0U{last}]", 2,
                f"SELECT * FROM R0 UNION SELECT * FROM {last}", "a, b")
    if name == "setops":
        rng = random.Random(1003)
        vocabulary = words(rng, 100_000)
        rows = distinct_r_rows(rng, vocabulary, 750_000)
        r_part = rows[:500_000]
        s_part = rows[250_000:]
        rng.shuffle(r_part)
        rng.shuffle(s_part)
        r = Relation("R", R_COLUMNS, r_part)
        s = Relation("S", R_COLUMNS, s_part)
        expected = len(set(r_part) - set(s_part))
        return ("minus(union(R,S),S)", [r, s], "[[RUS]-S]", expected,
                "SELECT * FROM (SELECT * FROM R UNION SELECT * FROM S) "
                "EXCEPT SELECT * FROM S", "a, b, c")
    if name in ("literals", "literals1m"):
        rng = random.Random(1004 if name == "literals" else 1005)
        count = 200_000 if name == "literals" else 1_000_000
        texts = [f"w {k}" for k in range(count // 2 if name == "literals"
                                         else count)]
        names = texts * (count // len(texts))
        rng.shuffle(names)
        ids = rng.sample(range(10 * count), count)
        r = Relation("R", LITERAL_COLUMNS,
                     [(str(i), t) for i, t in zip(ids, names)],
                     quoted=("name",))
        expected = len({row for row in r.rows if row[1] == "w 123"})
        return ("select(R,EQ(name,'w 123'))", [r], "Sel[R]", expected,
                "SELECT * FROM R WHERE name = 'w 123'", "id, name")
    if name == "deep20k":
        rng = random.Random(1008)
        r = Relation("R", [("a", "int", "INTEGER"), ("b", "int", "INTEGER")],
                     [(str(rng.randrange(60)), str(k)) for k in range(20)])
        query, result = deep_project_query(DEEP20K_CALLS)
        expected = len({row[0] for row in r.rows})
        return (query, [r], result, expected, "SELECT DISTINCT a FROM R",
                "a")
    if name in ("deep", "deepunion20k"):
        calls = DEEP_CALLS if name == "deep" else DEEP20K_CALLS
        rng = random.Random(1006)
        rels = []
        for k in range(10):
            pairs = []
            while len(pairs) < 20:
                pair = (str(rng.randrange(60)), str(rng.randrange(60)))
                if pair not in pairs:
                    pairs.append(pair)
            rels.append(Relation(f"R{k}", [("a", "int", "INTEGER"),
                                           ("b", "int", "INTEGER")], pairs))
        query, result = deep_query(calls)
        expected = len({row for rel in rels for row in rel.rows})
        return (query, rels, result, expected, deep_sql(calls), "a, b")
    raise ValueError(name)


def generate(name, folder, cache):
    """Writes the workload's files unless they are there from the same
    generator, and returns its description (meta.json)."""
    meta_path = os.path.join(folder, "meta.json")
    if os.path.exists(meta_path):
        with open(meta_path) as f:
            meta = json.load(f)
        if meta.get("version") == GENERATOR_VERSION:
            return meta
    os.makedirs(folder, exist_ok=True)
    query, rels, result, expected, sql, order = build_workload(name, cache)
    input_path = os.path.join(folder, "input.txt")
    tuples_path = os.path.join(folder, "tuples.txt")
    tuple_lines = 0
    tuple_bytes = 0
    with open(input_path, "w", encoding="utf-8", newline="\n") as inp, \
            open(tuples_path, "w", encoding="utf-8", newline="\n") as tup:
        inp.write(query + "\n")
        for i, rel in enumerate(rels):
            if i > 0:
                inp.write("\n")
            inp.write(rel.header() + "\n")
            text = "".join(rel.tuple_line(row) + "\n" for row in rel.rows)
            inp.write(text)
            tup.write(text)
            tuple_lines += len(rel.rows)
            tuple_bytes += len(text.encode("utf-8"))
    tables = []
    for rel in rels:
        # Only the peers read the CSV files; a relalg-only workload (one of
        # them has 100,000 relations) gets none.
        csv_path = None
        if name not in RELALG_ONLY:
            csv_path = os.path.join(folder, f"{rel.name}.csv")
            with open(csv_path, "w", encoding="utf-8", newline="\n") as f:
                f.write("".join(",".join(row) + "\n" for row in rel.rows))
        tables.append({
            "name": rel.name,
            "columns": ", ".join(f"{n} {s}" for n, _, s in rel.columns),
            "order": ", ".join(n for n, _, _ in rel.columns),
            "csv": csv_path,
            "distinct": rel.distinct(),
        })
    # The output: the query line and an empty line, each relation as its
    # header, its tuples and an empty line, then the result likewise.
    output_lines = 2 + sum(t["distinct"] + 2 for t in tables) + expected + 2
    meta = {
        "version": GENERATOR_VERSION,
        "name": name,
        "input": input_path,
        "input_bytes": os.path.getsize(input_path),
        "tuples": tuples_path,
        "tuple_lines": tuple_lines,
        "line_length": max(1, round(tuple_bytes / max(1, tuple_lines))),
        "result_name": result,
        "expected": expected,
        "output_lines": output_lines,
        "tables": tables,
        "result_sql": f"SELECT DISTINCT * FROM ({sql}) ORDER BY {order}",
        "peer_lines": sum(t["distinct"] for t in tables) + expected,
    }
    with open(meta_path, "w") as f:
        json.dump(meta, f, indent=1)
    return meta


# ---------------------------------------------------------------- running


class Timeout(Exception):
    pass


# A child's peak resident memory cannot be read from the driver's own
# wait4: the kernel counts, for a child started by fork or vfork and exec,
# the resident size of the driver at the time of the fork, and the driver
# holds the generated data. So every run goes through this small launcher,
# which forks from its own small image and reports the child's exit status,
# wall time and peak resident size.
MEASURE_C = r"""
/* measure REPORT PROGRAM ARGS...: runs PROGRAM and writes "status seconds
   peak_kib" to REPORT. The status is the exit status, or -N for signal N. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc < 3) return 125;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  clock_gettime(CLOCK_MONOTONIC, &end);
  FILE* report = fopen(argv[1], "w");
  if (!report) return 126;
  fprintf(report, "%d %.6f %ld\n",
          WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
          (double)(end.tv_sec - start.tv_sec) +
              (double)(end.tv_nsec - start.tv_nsec) / 1e9,
          usage.ru_maxrss);
  return fclose(report) != 0;
}
"""

# The same in Python, for a machine without a C compiler: its own image
# (some MiB) then counts in every child's peak.
MEASURE_PY = r"""
import os, sys, time
report, argv = sys.argv[1], sys.argv[2:]
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(argv[0], argv)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
seconds = time.perf_counter() - start
with open(report, "w") as f:
    f.write(f"{os.waitstatus_to_exitcode(status)} {seconds:.6f} "
            f"{usage.ru_maxrss}\n")
"""


def compile_tool(tools, name, c_source, py_source):
    """A C program built from `c_source` when a C compiler is at hand,
    otherwise the Python script `py_source`; returns its command."""
    os.makedirs(tools, exist_ok=True)
    binary = os.path.join(tools, name)
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc:
        source = binary + ".c"
        with open(source, "w") as f:
            f.write(c_source)
        if subprocess.run([cc, "-O2", "-o", binary, source]).returncode == 0:
            return [binary]
    script = binary + ".py"
    with open(script, "w") as f:
        f.write(py_source)
    return [sys.executable, script]


class Runner:
    def __init__(self, tools):
        self.measure = compile_tool(tools, "measure", MEASURE_C, MEASURE_PY)
        self.report = os.path.join(tools, "report.txt")

    def run(self, argv, stdin_path=None, env=None, limit=None):
        """Runs argv to its end; returns (exit status, seconds, peak MiB).
        Raises Timeout (after ending the run) when it outlives `limit`."""
        if os.path.exists(self.report):
            os.remove(self.report)
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        try:
            start = time.perf_counter()
            child = subprocess.Popen(self.measure + [self.report] + argv,
                                     stdin=stdin, stdout=subprocess.DEVNULL,
                                     env=env, start_new_session=True)
            while True:
                pid, status, _ = os.wait4(child.pid, os.WNOHANG)
                if pid == child.pid:
                    break
                if limit is not None and time.perf_counter() - start > limit:
                    os.killpg(child.pid, signal.SIGKILL)
                    os.wait4(child.pid, 0)
                    child.returncode = -9
                    raise Timeout()
                time.sleep(0.01)
            child.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if stdin_path:
                stdin.close()
        if child.returncode != 0 or not os.path.exists(self.report):
            raise SystemExit(f"the launcher failed on {argv[0]}")
        with open(self.report) as f:
            code, seconds, kib = f.read().split()
        return int(code), float(seconds), int(kib) / 1024.0


def final_block(path):
    """The first line and the tuple count of the output's last block."""
    with open(path, "rb") as f:
        data = f.read()
    body = data.rstrip(b"\n")
    cut = body.rfind(b"\n\n")
    block = body[cut + 2:] if cut >= 0 else body
    lines = block.split(b"\n")
    return lines[0], len(lines) - 1


def count_lines(path):
    count = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            count += chunk.count(b"\n")
    return count


def relalg_run(runner, relalg, meta, out, limit):
    status, seconds, mib = runner.run([relalg, meta["input"], out],
                                      limit=limit)
    if status != 0:
        raise SystemExit(f"relalg exited {status} on {meta['name']}")
    head, count = final_block(out)
    name = meta["result_name"].encode("latin-1")
    if not head.startswith(name + b"(") or count != meta["expected"]:
        raise SystemExit(
            f"relalg on {meta['name']}: final block {head[:60]!r} with "
            f"{count} tuples; expected {name[:60]!r} with "
            f"{meta['expected']}")
    return seconds, mib


def explain_run(runner, explain, meta, limit, checked):
    """Times relalg-explain on the workload's input; the first time, also
    checks (untimed) that it ends with status 0 and shows the result."""
    argv = [explain, meta["input"], "--color", "never"]
    if not checked:
        done = subprocess.run(argv, capture_output=True, timeout=limit)
        name = meta["result_name"]
        lines = done.stdout.decode("utf-8", "replace").splitlines()
        # A long name is shown cut, ending in an ellipsis.
        shown = [line for line in lines if line.startswith("result: ")
                 and name.startswith(line[8:].split("(")[0].split("\u2026")[0])]
        count = meta["expected"]
        counted = f", {count} tuple" + ("" if count == 1 else "s")
        if done.returncode != 0 or not shown or not shown[0].endswith(
                counted):
            raise SystemExit(f"relalg-explain on {meta['name']}: status "
                             f"{done.returncode}, result {shown[:1]}")
    status, seconds, mib = runner.run(argv, limit=limit)
    if status != 0:
        raise SystemExit(f"relalg-explain exited {status} on {meta['name']}")
    return seconds, mib


def sqlite_script(meta, out):
    lines = []
    for t in meta["tables"]:
        lines.append(f"CREATE TABLE {t['name']}({t['columns']});")
        lines.append(f".import --csv \"{t['csv']}\" {t['name']}")
    lines += [".mode list", ".separator ,", f".output \"{out}\""]
    for t in meta["tables"]:
        lines.append(
            f"SELECT DISTINCT * FROM {t['name']} ORDER BY {t['order']};")
    lines.append(meta["result_sql"] + ";")
    lines.append(".output stdout")
    return "\n".join(lines) + "\n"


DUCKDB_SCRIPT = r"""
// Loads the tables from CSV and writes every query's rows as CSV, one
// query after the other, into one file.
const fs = require('fs');
const path = require('path');
const [moduleDir, jobPath] = process.argv.slice(2);
const { DuckDBInstance } = require(
    path.join(moduleDir, 'node_modules', '@duckdb', 'node-api'));
(async () => {
  const job = JSON.parse(fs.readFileSync(jobPath, 'utf8'));
  const instance = await DuckDBInstance.create(':memory:');
  const conn = await instance.connect();
  for (const t of job.tables) {
    await conn.run(`CREATE TABLE ${t.name}(${t.columns})`);
    await conn.run(
        `COPY ${t.name} FROM '${t.csv}' (FORMAT csv, HEADER false)`);
  }
  const part = job.out + '.part';
  fs.writeFileSync(job.out, '');
  for (const q of job.queries) {
    await conn.run(`COPY (${q}) TO '${part}' (FORMAT csv, HEADER false)`);
    fs.appendFileSync(job.out, fs.readFileSync(part));
  }
  fs.rmSync(part, { force: true });
})().catch((e) => { console.error(e); process.exit(1); });
"""

WRITER_C = r"""
/* writer OUT COUNT LENGTH: COUNT lines of LENGTH bytes, one write each. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc != 4) return 2;
  long count = atol(argv[2]), length = atol(argv[3]);
  char* line = malloc(length + 1);
  memset(line, 'x', length);
  line[length] = '\n';
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  for (long i = 0; i < count; ++i)
    if (write(fd, line, length + 1) != length + 1) return 1;
  return close(fd) != 0;
}
"""

WRITER_PY = r"""
import os, sys
out, count, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
line = b"x" * length + b"\n"
fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
for _ in range(count):
    os.write(fd, line)
os.close(fd)
"""


def duckdb_setup(node_dir):
    """Installs @duckdb/node-api into node_dir when it is missing; returns
    (the node script, the installed version)."""
    node = shutil.which("node")
    npm = shutil.which("npm")
    if not node or not npm:
        raise SystemExit("duckdb peer: node and npm are needed")
    manifest = os.path.join(node_dir, "node_modules", "@duckdb", "node-api",
                            "package.json")

    def installed():
        if not os.path.exists(manifest):
            return None
        with open(manifest) as f:
            return json.load(f).get("version")

    if installed() != DUCKDB_VERSION:
        os.makedirs(node_dir, exist_ok=True)
        print(f"installing {DUCKDB_PACKAGE}@{DUCKDB_VERSION} into {node_dir}"
              " ...", file=sys.stderr)
        done = subprocess.run(
            [npm, "install", "--prefix", node_dir, "--no-audit", "--no-fund",
             f"{DUCKDB_PACKAGE}@{DUCKDB_VERSION}"], stdout=subprocess.DEVNULL)
        if done.returncode != 0 or installed() != DUCKDB_VERSION:
            raise SystemExit(f"npm install {DUCKDB_PACKAGE} failed")
    version = installed()
    script = os.path.join(node_dir, "run_duckdb.js")
    with open(script, "w") as f:
        f.write(DUCKDB_SCRIPT)
    return [node, script, node_dir], version


# ---------------------------------------------------------------- report


def fmt_s(values):
    return f"{statistics.median(values):.2f}" if values else "-"


def fmt_mib(values):
    return f"{max(values):.0f}" if values else "-"


def ratio(a, b):
    if not a or not b:
        return "-"
    return f"{statistics.median(a) / statistics.median(b):.2f}"


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--relalg", default=os.environ.get("RELALG"),
                        help="the relalg binary (default $RELALG, else "
                        "build/release/relalg)")
    parser.add_argument("--dir", default="/tmp/relalg-bench",
                        help="scratch folder for data, outputs and the npm "
                        "cache (default /tmp/relalg-bench)")
    parser.add_argument("--repeat", type=int, default=3,
                        help="rounds per workload (default 3)")
    parser.add_argument("--only", action="append", default=[],
                        metavar="NAME", help="run only these workloads "
                        "(repeatable or comma-separated): " +
                        ", ".join(WORKLOADS))
    parser.add_argument("--no-peers", action="store_true",
                        help="run relalg only (and the floor)")
    parser.add_argument("--explain", default=None,
                        help="the relalg-explain binary (default "
                        "build/release/relalg-explain when it is there)")
    parser.add_argument("--no-explain", action="store_true",
                        help="do not run relalg-explain")
    parser.add_argument("--timeout", type=float, default=900,
                        help="seconds any one run may take (default 900)")
    parser.add_argument("--literals1m-timeout", type=float, default=120,
                        help="seconds a literals1m run may take "
                        "(default 120)")
    args = parser.parse_args()

    root = repo_root()
    relalg = args.relalg or os.path.join(root, "build", "release", "relalg")
    relalg = os.path.abspath(relalg)
    if not os.access(relalg, os.X_OK):
        raise SystemExit(f"no relalg binary at {relalg}; build it or pass "
                         "--relalg")
    explain = None
    if not args.no_explain:
        explain = os.path.abspath(args.explain or os.path.join(
            root, "build", "release", "relalg-explain"))
        if not os.access(explain, os.X_OK):
            if args.explain:
                raise SystemExit(f"no relalg-explain binary at {explain}")
            explain = None
    scratch = os.path.abspath(args.dir)
    if os.path.commonpath([scratch, root]) == root:
        raise SystemExit("the scratch folder must be outside the repository")
    chosen = [w for item in args.only for w in item.split(",") if w]
    for w in chosen:
        if w not in WORKLOADS:
            raise SystemExit(f"unknown workload {w}; known: "
                             + ", ".join(WORKLOADS))
    names = [w for w in WORKLOADS if not chosen or w in chosen]

    os.makedirs(scratch, exist_ok=True)
    outputs = os.path.join(scratch, "out")
    os.makedirs(outputs, exist_ok=True)
    tools = os.path.join(scratch, "tools")
    runner = Runner(tools)
    writer = compile_tool(tools, "writer", WRITER_C, WRITER_PY)
    sort_env = dict(os.environ, LC_ALL="C")
    peers = {}
    if not args.no_peers:
        if not shutil.which("sqlite3"):
            raise SystemExit("sqlite3 is needed (or pass --no-peers)")
        peers["sqlite"] = None
        duckdb_cmd, duckdb_version = duckdb_setup(
            os.path.join(scratch, "node"))
        peers["duckdb"] = duckdb_cmd
        sqlite_version = subprocess.run(
            ["sqlite3", "--version"], capture_output=True,
            text=True).stdout.split()[0]
        print(f"peers: sqlite3 {sqlite_version}, {DUCKDB_PACKAGE} "
              f"{duckdb_version}")
    print(f"relalg: {relalg}; {args.repeat} rounds; scratch {scratch}")

    cache = {}
    results = {}
    for name in names:
        print(f"\n== {name}: generating ...", flush=True)
        meta = generate(name, os.path.join(scratch, "data", name), cache)
        print(f"   input {meta['input_bytes'] / 2**20:.1f} MiB, "
              f"{meta['tuple_lines']} tuple lines, expected result "
              f"{meta['expected']} tuples; load average "
              f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores",
              flush=True)
        only_relalg = name in RELALG_ONLY
        limit = args.literals1m_timeout if only_relalg else args.timeout
        times = {k: [] for k in ("relalg", "sqlite", "duckdb", "sort",
                                 "write", "floor", "explain")}
        mems = {k: [] for k in times}
        timed_out = False
        explain_timed_out = False
        out = os.path.join(outputs, f"{name}.relalg.txt")
        for round_ in range(args.repeat):
            try:
                s, m = relalg_run(runner, relalg, meta, out, limit)
            except Timeout:
                print(f"   relalg: over the {limit:.0f} s limit")
                timed_out = True
                break
            times["relalg"].append(s)
            mems["relalg"].append(m)
            line = f"   round {round_ + 1}: relalg {s:.2f} s {m:.0f} MiB"
            if explain and name in EXPLAINED and not explain_timed_out:
                try:
                    s_e, m_e = explain_run(runner, explain, meta, limit,
                                           checked=bool(times["explain"]))
                    times["explain"].append(s_e)
                    mems["explain"].append(m_e)
                    line += f", relalg-explain {s_e:.2f} s {m_e:.0f} MiB"
                except (Timeout, subprocess.TimeoutExpired):
                    explain_timed_out = True
                    line += f", relalg-explain over the {limit:.0f} s limit"
            if only_relalg:
                print(line, flush=True)
                continue
            for peer in peers:
                peer_out = os.path.join(outputs, f"{name}.{peer}.txt")
                if peer == "sqlite":
                    script = os.path.join(outputs, f"{name}.sqlite.sql")
                    with open(script, "w") as f:
                        f.write(sqlite_script(meta, peer_out))
                    argv, stdin = ["sqlite3", "-batch", ":memory:"], script
                else:
                    job = os.path.join(outputs, f"{name}.duckdb.json")
                    with open(job, "w") as f:
                        json.dump({
                            "tables": meta["tables"],
                            "queries": [
                                f"SELECT DISTINCT * FROM {t['name']} "
                                f"ORDER BY {t['order']}"
                                for t in meta["tables"]
                            ] + [meta["result_sql"]],
                            "out": peer_out,
                        }, f)
                    argv, stdin = peers["duckdb"] + [job], None
                status, s, m = runner.run(argv, stdin_path=stdin, limit=limit)
                if status != 0:
                    raise SystemExit(f"{peer} exited {status} on {name}")
                lines = count_lines(peer_out)
                if lines != meta["peer_lines"]:
                    raise SystemExit(f"{peer} on {name}: {lines} lines, "
                                     f"expected {meta['peer_lines']}")
                times[peer].append(s)
                mems[peer].append(m)
                line += f", {peer} {s:.2f} s {m:.0f} MiB"
            status, s1, m1 = runner.run(
                ["sort", "-u", "-o", os.path.join(outputs, "sorted.txt"),
                 meta["tuples"]], env=sort_env, limit=limit)
            if status != 0:
                raise SystemExit("sort failed")
            status, s2, m2 = runner.run(
                writer + [os.path.join(outputs, "written.txt"),
                          str(meta["output_lines"]),
                          str(meta["line_length"])], limit=limit)
            if status != 0:
                raise SystemExit("the line writer failed")
            times["sort"].append(s1)
            times["write"].append(s2)
            times["floor"].append(s1 + s2)
            mems["floor"].append(max(m1, m2))
            line += f", floor {s1:.2f} + {s2:.2f} s"
            print(line, flush=True)
        results[name] = (meta, times, mems, timed_out)

    print("\nMedian wall seconds and the highest peak MiB of the rounds; "
          "ratios relalg/peer on the median times; 'peak/input' is relalg's "
          "peak over the input file's size.")
    header = ("| workload | input MiB | relalg s | MiB | sqlite s | MiB | "
              "duckdb s | MiB | floor s (sort + write) | relalg/sqlite | "
              "relalg/duckdb | relalg/floor | peak/input |")
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for name, (meta, times, mems, timed_out) in results.items():
        input_mib = meta["input_bytes"] / 2**20
        relalg_s = fmt_s(times["relalg"])
        if timed_out:
            relalg_s = f"> {args.literals1m_timeout:.0f}" if not times[
                "relalg"] else relalg_s + " (then timed out)"
        floor = "-"
        if times["floor"]:
            floor = (f"{fmt_s(times['floor'])} ({fmt_s(times['sort'])} + "
                     f"{fmt_s(times['write'])})")
        peak = (f"{max(mems['relalg']) / input_mib:.1f}"
                if mems["relalg"] else "-")
        print(f"| {name} | {input_mib:.2f} | {relalg_s} | "
              f"{fmt_mib(mems['relalg'])} | {fmt_s(times['sqlite'])} | "
              f"{fmt_mib(mems['sqlite'])} | {fmt_s(times['duckdb'])} | "
              f"{fmt_mib(mems['duckdb'])} | {floor} | "
              f"{ratio(times['relalg'], times['sqlite'])} | "
              f"{ratio(times['relalg'], times['duckdb'])} | "
              f"{ratio(times['relalg'], times['floor'])} | {peak} |")

    scaled = [(big, small) for big, small in SCALED.items()
              if big in results and small in results
              and results[big][1]["relalg"] and results[small][1]["relalg"]]
    if scaled:
        print("\nGrowth from scale 1 to scale 10 (median wall seconds, "
              "highest peak MiB of relalg):")
        print("| workload | tuples | s | MiB | tuples x10 | s | MiB | "
              "time ratio | n log n ratio | memory ratio |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for big, small in scaled:
            n1 = results[small][0]["tuple_lines"]
            n10 = results[big][0]["tuple_lines"]
            t1 = statistics.median(results[small][1]["relalg"])
            t10 = statistics.median(results[big][1]["relalg"])
            m1 = max(results[small][2]["relalg"])
            m10 = max(results[big][2]["relalg"])
            nlogn = (n10 * math.log(n10)) / (n1 * math.log(n1))
            print(f"| {small} | {n1} | {t1:.2f} | {m1:.0f} | {n10} | "
                  f"{t10:.2f} | {m10:.0f} | {t10 / t1:.1f} | {nlogn:.1f} | "
                  f"{m10 / m1:.1f} |")

    explained = [(name, r) for name, r in results.items() if r[1]["explain"]]
    if explained:
        print("\nrelalg-explain on the same inputs (median wall seconds, "
              "highest peak MiB):")
        print("| workload | relalg s | MiB | relalg-explain s | MiB | "
              "time explain/relalg | memory explain/relalg |")
        print("|---|---|---|---|---|---|---|")
        for name, (meta, times, mems, _) in explained:
            memory = (f"{max(mems['explain']) / max(mems['relalg']):.2f}"
                      if mems["explain"] and mems["relalg"] else "-")
            print(f"| {name} | {fmt_s(times['relalg'])} | "
                  f"{fmt_mib(mems['relalg'])} | "
                  f"{fmt_s(times['explain'])} | {fmt_mib(mems['explain'])} | "
                  f"{ratio(times['explain'], times['relalg'])} | {memory} |")


if __name__ == "__main__":
    main()
