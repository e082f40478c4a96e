#!/usr/bin/env python3
"""Every mistake of a mistakes file is explained as the file says.

A mistakes file (examples/university/mistakes.md) holds, for each mistake, a
```query block with one query and an ```explain block with what
relalg-explain prints about it: the first line of each message, without the
file name, and the last line, the exit status. Each query is run with
--query over the given input file; the lines must be exactly these.

Usage: explain_mistakes.py --explain PATH --mistakes FILE --input FILE
Prints each mistake explained otherwise; exits 1 on any.
"""

import argparse
import re
import subprocess
import sys


def mistakes(text):
    blocks = re.findall(r"```(query|explain)\n(.*?)```", text, re.DOTALL)
    for k in range(0, len(blocks) - 1, 2):
        (kind, query), (other, explain) = blocks[k], blocks[k + 1]
        if kind != "query" or other != "explain":
            raise ValueError("a query block must be followed by an explain "
                             "block: %r" % query)
        yield query.strip("\n"), explain.strip("\n").split("\n")


def told(explain, input_path, query):
    run = subprocess.run([explain, input_path, "--query", query, "--color",
                          "never", "--rows", "0"], capture_output=True,
                         text=True, timeout=60)
    prefix = input_path + ":"
    lines = [line[len(prefix):] for line in run.stdout.split("\n")
             if line.startswith(prefix)]
    return lines + [run.stdout.rstrip("\n").split("\n")[-1]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--explain", required=True)
    parser.add_argument("--mistakes", required=True)
    parser.add_argument("--input", required=True)
    args = parser.parse_args()
    with open(args.mistakes, encoding="utf-8") as f:
        cases = list(mistakes(f.read()))
    failed = 0
    for query, want in cases:
        got = told(args.explain, args.input, query)
        if got != want:
            failed += 1
            print("%s\n  expected: %s\n  got:      %s" %
                  (query, "\n            ".join(want),
                   "\n            ".join(got)))
    print("%d mistakes explained, %d otherwise" % (len(cases) - failed,
                                                   failed))
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
