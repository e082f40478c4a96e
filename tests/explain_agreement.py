#!/usr/bin/env python3
"""relalg-explain ends as relalg does and shows relalg's result.

Each input is run by relalg (into a scratch output file) and by
relalg-explain (--color never, all rows). Their exit statuses must be equal,
and when the run succeeded, the result relalg-explain shows (its "result:"
line and table) must be relalg's last block: the same name and schema line,
the same number of tuples, and each table row the same tuple line, in the
same order.

Inputs: every whole-run case of tests/cases that runs on an input file with
the usual command line, the random inputs of tests/differential.py, and the
same random inputs with their query damaged (a character dropped, doubled or
changed), which relalg mostly refuses.

A table row is compared with a tuple line by its cells joined with ',': a
cell cut to its column's width (ending in "…") must be a prefix of the
value, and a cell with a byte shown as \\xNN matches any value.

Usage: explain_agreement.py --relalg PATH --explain PATH [--cases-dir DIR]
                            [--random N] [--seed S]
Prints one line per disagreement and a summary; exits 1 on any.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import differential  # noqa: E402

CUT = "\u2026"


def text_pattern(shown):
    """A pattern of the text relalg wrote for a text relalg-explain shows:
    the product's sign is relalg's byte 0xD7, a byte shown as \\xNN any
    character, a cut (…) any text."""
    parts = re.split(r"((?:\\x[0-9a-f]{2})+|\u2026)", shown)
    pattern = ""
    for k, part in enumerate(parts):
        if k % 2 == 1:
            pattern += ".+?"
        else:
            pattern += re.escape(part.replace("\u00d7", "\udcd7"))
    return pattern


def result_block(output, shown):
    """The tuple lines of the last block of the output file, whose first
    line is the result's name and schema line; None when there is none."""
    text = output.decode("utf-8", "surrogateescape")
    matches = list(re.finditer("\n" + text_pattern(shown) + "\n", text,
                               re.DOTALL))
    if not matches:
        return None
    after = text[matches[-1].end():]
    return after[:-1].split("\n")[:-1]


def column_extents(rule):
    return [(m.start(), m.end()) for m in re.finditer(r"-+", rule)]


def row_pattern(row, extents):
    parts = []
    for k, (start, end) in enumerate(extents):
        stop = extents[k + 1][0] if k + 1 < len(extents) else len(row)
        cell = row[start:stop].rstrip(" ")
        if "\\x" in cell:
            parts.append(".*?")
        elif cell.endswith(CUT):
            parts.append(re.escape(cell[:-1]) + ".*?")
        else:
            parts.append(re.escape(cell))
    while parts and parts[-1] == "":
        parts.pop()
    return re.compile("^" + ",".join(parts) + ",*$", re.DOTALL)


def shown_result(text):
    """The header line, the count and the table rows of the result."""
    lines = text.split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith("result: "))
    header = lines[at][len("result: "):]
    match = re.fullmatch(r"(.*), (\d+) tuples?", header)
    name_and_schema, count = match.group(1), int(match.group(2))
    rows = []
    extents = None
    if count > 0:
        extents = column_extents(lines[at + 2])
        rows = lines[at + 3:at + 3 + count]
    return name_and_schema, count, rows, extents


def compare(name, relalg, explain, data, scratch):
    input_path = os.path.join(scratch, "input")
    output_path = os.path.join(scratch, "output")
    with open(input_path, "wb") as f:
        f.write(data)
    if os.path.exists(output_path):
        os.remove(output_path)
    want = subprocess.run([relalg, input_path, output_path],
                          capture_output=True, timeout=60)
    got = subprocess.run([explain, input_path, "--color", "never", "--rows",
                          "999999999"], capture_output=True, timeout=60)
    if got.returncode != want.returncode:
        return ["%s: exit status %d, relalg's %d" %
                (name, got.returncode, want.returncode)]
    if want.returncode != 0:
        return []
    text = got.stdout.decode("utf-8", "surrogateescape")
    shown, count, rows, extents = shown_result(text)
    with open(output_path, "rb") as f:
        lines = result_block(f.read(), shown)
    if lines is None:
        return ["%s: relalg wrote no block %r last" % (name, shown)]
    problems = []
    if count != len(lines):
        problems.append("%s: %d tuples, relalg's %d" %
                        (name, count, len(lines)))
    for k, (row, line) in enumerate(zip(rows, lines)):
        if not row_pattern(row[4:], [(s - 4, e - 4) for s, e in extents]) \
                .match(line):
            problems.append("%s: row %d shows %r, relalg's %r" %
                            (name, k, row, line))
            break
    return problems


def case_inputs(cases_dir):
    for name in sorted(os.listdir(cases_dir)):
        folder = os.path.join(cases_dir, name)
        usual = not any(os.path.exists(os.path.join(folder, extra))
                        for extra in ("args", "setup"))
        if usual and os.path.isfile(os.path.join(folder, "input")):
            with open(os.path.join(folder, "input"), "rb") as f:
                yield "case " + name, f.read()


def damaged(data, rng):
    query, _, rest = data.partition(b"\n")
    if not query:
        return data
    at = rng.randrange(len(query))
    how = rng.choice(["drop", "double", "change"])
    if how == "drop":
        query = query[:at] + query[at + 1:]
    elif how == "double":
        query = query[:at + 1] + query[at:]
    else:
        query = query[:at] + bytes([rng.choice(b"(),' xEQ")]) + query[at + 1:]
    return query + b"\n" + rest


def random_inputs(count, seed):
    rng = random.Random(seed)
    for index in range(count):
        case_rng, top, bases, _ = differential.draw_case(seed, index)
        query = differential.render_query(top, case_rng)
        data = differential.render_input(query, bases, case_rng)
        yield "random %d" % index, data
        yield "damaged %d" % index, damaged(data, rng)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relalg", required=True)
    parser.add_argument("--explain", required=True)
    parser.add_argument("--cases-dir")
    parser.add_argument("--random", type=int, default=100)
    parser.add_argument("--seed", default="explain")
    args = parser.parse_args()
    inputs = []
    if args.cases_dir:
        inputs.extend(case_inputs(args.cases_dir))
    inputs.extend(random_inputs(args.random, args.seed))
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in inputs:
            problems = compare(name, args.relalg, args.explain, data, scratch)
            for problem in problems:
                print(problem)
            failed += 1 if problems else 0
    print("%d agreed, %d disagreed" % (len(inputs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
