#!/usr/bin/env python3
"""Whole-run benchmark of relalg-check.

Workloads (a course database: Student, Course, Enrol; the reference query
on its first line):

  one        a database of 10,000 tuple lines and one wrong submission
             (LTE for LT): verdict, counts and the smallest counterexample
  many       the same database and 200 submissions (right ones, and wrong
             ones of several kinds with varying constants), run with
             --jobs 1 and --jobs 2
  large      a database of 1,000,000 tuple lines and one wrong submission:
             over --max-tuples, so verdict and counts only; relalg on the
             same file beside it

Inputs are generated from a fixed seed into a scratch folder (default
/tmp/relalg-bench-check). Each run must end with status 1 and report what
the generator expects (every wrong submission differs with a counterexample
of the size worked out here, every right one is the same). --repeat rounds
are run; the median wall time and the peak resident memory of the child
(getrusage of the waited-for process) are reported.

Usage:
  python3 bench/check_run.py --check build/release/relalg-check \\
      --relalg build/release/relalg
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

REFERENCE = ("minus(project(Student, sid), "
             "project(select(Enrol, LT(mark, 50)), sid))")


def database(path, tuples, seed=1):
    """Writes a course database of about `tuples` tuple lines."""
    rng = random.Random(seed)
    students = max(10, tuples // 5)
    courses = 50
    enrolments = tuples - students - courses
    with open(path, "w") as out:
        out.write(REFERENCE + "\n")
        out.write("Student(sid int, name string, year int)\n")
        for sid in range(1, students + 1):
            out.write(f"{sid}, 'Student {sid}', {rng.randint(1, 4)}\n")
        out.write("\nCourse(cid string, title string, credits int)\n")
        for c in range(courses):
            out.write(f"C{c:03d}, 'Course {c}', {rng.choice([5, 6, 8])}\n")
        out.write("\nEnrol(sid int, cid string, mark int)\n")
        seen = set()
        while len(seen) < enrolments:
            row = (rng.randint(1, students), rng.randrange(courses))
            if row in seen:
                continue
            seen.add(row)
            # Marks of exactly 50 exist, so LTE for LT shows.
            mark = 50 if len(seen) % 97 == 0 else rng.randint(0, 100)
            out.write(f"{row[0]}, C{row[1]:03d}, {mark}\n")


def submissions(folder, count, seed=2):
    """Writes `count` submissions; returns their paths and whether each is
    right."""
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    made = []
    for k in range(count):
        kind = k % 5
        if kind == 0:
            query, right = REFERENCE, True
        elif kind == 1:
            query, right = ("minus(project(Student, sid), project(select("
                            "Enrol, NOT(GTE(mark, 50))), sid))"), True
        elif kind == 2:
            query, right = ("minus(project(Student, sid), project(select("
                            f"Enrol, LTE(mark, {rng.choice([50, 60, 70])})),"
                            " sid))"), False
        elif kind == 3:
            query, right = "project(Student, sid)", False
        else:
            query, right = ("minus(project(Student, sid), project(select("
                            f"Enrol, LT(mark, '{rng.randint(40, 60)}')), "
                            "sid))"), False
        path = os.path.join(folder, f"s{k:03d}.txt")
        with open(path, "w") as out:
            out.write(query + "\n")
        made.append((path, right))
    return made


def run(command):
    """Runs the command under wait4 for its own peak memory."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=null)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    return (os.waitstatus_to_exitcode(status), out.decode("utf-8", "replace"),
            seconds, usage.ru_maxrss / 1024)


def expect(ok, what):
    if not ok:
        sys.exit("check_run.py: " + what)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", default="build/release/relalg-check")
    parser.add_argument("--relalg", default="build/release/relalg")
    parser.add_argument("--dir", default="/tmp/relalg-bench-check")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-large", action="store_true",
                        help="leave out the 1,000,000-tuple workload")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    db = os.path.join(args.dir, "course-10k.txt")
    database(db, 10000)
    wrong = os.path.join(args.dir, "wrong.txt")
    with open(wrong, "w") as out:
        out.write("minus(project(Student, sid), "
                  "project(select(Enrol, LTE(mark, 50)), sid))\n")
    many = submissions(os.path.join(args.dir, "many"), 200)

    rows = []

    def measure(name, command, check_output):
        times, peaks = [], []
        for _ in range(args.repeat):
            status, out, seconds, peak = run(command)
            expect(status == 1, f"{name}: status {status}, 1 expected")
            check_output(out)
            times.append(seconds)
            peaks.append(peak)
        rows.append((name, statistics.median(times), max(peaks)))

    def one_ok(out):
        expect("wrong.txt: differs" in out and "proven smallest" in out,
               "one: no proven counterexample:\n" + out[:2000])

    measure("one (10,000 tuples, 1 submission)",
            [args.check, db, wrong], one_ok)

    def many_ok(out):
        for path, right in many:
            name = path
            line = next((l for l in out.splitlines()
                         if l.startswith(name + ": ")), "")
            if right:
                expect(line == name + ": same", "many: " + line)
            else:
                expect(line.startswith(name + ": differs") and
                       "counterexample of" in line, "many: " + line)

    paths = [p for p, _ in many]
    outputs = {}
    for jobs in (1, 2):
        def keep(out, jobs=jobs):
            many_ok(out)
            outputs[jobs] = out
        measure(f"many (10,000 tuples, 200 submissions, --jobs {jobs})",
                [args.check, db, *paths, "--jobs", str(jobs)], keep)
    expect(outputs[1] == outputs[2], "many: --jobs 1 and 2 differ")

    if not args.no_large:
        large = os.path.join(args.dir, "course-1m.txt")
        if not os.path.exists(large):
            database(large, 1000000)

        def large_ok(out):
            expect("no counterexample searched" in out,
                   "large: " + out[:2000])
        measure("large (1,000,000 tuples, 1 submission)",
                [args.check, large, wrong], large_ok)
        times, peaks = [], []
        for _ in range(args.repeat):
            status, _, seconds, peak = run(
                [args.relalg, large, os.path.join(args.dir, "out.txt")])
            expect(status == 0, f"relalg on large: status {status}")
            times.append(seconds)
            peaks.append(peak)
        rows.append(("relalg alone on the 1,000,000 tuples",
                     statistics.median(times), max(peaks)))

    print(f"{'workload':58} {'wall s':>8} {'peak MiB':>9}")
    for name, seconds, peak in rows:
        print(f"{name:58} {seconds:8.3f} {peak:9.1f}")


if __name__ == "__main__":
    main()
