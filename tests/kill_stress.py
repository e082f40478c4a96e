#!/usr/bin/env python3
"""Ends relalg runs at random moments and checks that each output holds
whole lines only: the start of the complete output, cut at a line end.

Usage: kill_stress.py RELALG [TRIALS]

Each trial starts a run in a process group of its own and sends it one
signal at a random moment of its run: SIGKILL to the run alone, or SIGKILL,
SIGTERM or SIGINT to its group. The inputs have short lines, or lines of
6 MiB (longer than what the run hands its writer process at once); half of
the trials run beside a busy job, and one in five writes to a pipe that a
slow reader empties. The verdict rests on what the outputs hold, never on
when the signals arrived: a run that finished first must have written the
complete output.
"""

import ctypes
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

PR_SET_CHILD_SUBREAPER = 36
LONG_LINE = 6 << 20


def make_inputs(folder):
    short = os.path.join(folder, "short.in")
    with open(short, "w") as out:
        out.write("project(R, b)\n\nR(a int, b int)\n")
        out.writelines(f"{i},{i % 1000}\n" for i in range(600_000))
    long = os.path.join(folder, "long.in")
    with open(long, "w") as out:
        out.write("select(R, NEQ(a, 'x'))\nR(a string)\n")
        for letter in "pqr":
            out.write(letter * LONG_LINE + "\n")
    return [short, long]


def reap_descendants():
    """Waits for every process left to us: the writers of ended runs."""
    while True:
        try:
            os.waitpid(-1, 0)
        except ChildProcessError:
            return


def run_to_file(relalg, source, output, moment, kind):
    # A run ended before it opened its output leaves no file: the file of
    # the trial before must not stand in for it.
    if os.path.exists(output):
        os.remove(output)
    run = subprocess.Popen([relalg, source, output], start_new_session=True,
                           stdin=subprocess.DEVNULL)
    killed = send_at(run, moment, kind)
    reap_descendants()
    if not os.path.exists(output):
        return b"", killed
    with open(output, "rb") as written:
        return written.read(), killed


def run_to_pipe(relalg, source, moment, kind):
    run = subprocess.Popen([relalg, source, "/dev/stdout"],
                           start_new_session=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE)
    pieces = []

    def read_slowly():
        while True:
            piece = run.stdout.read1(1 << 16)
            if not piece:
                return
            pieces.append(piece)
            time.sleep(0.0005)

    reader = threading.Thread(target=read_slowly)
    reader.start()
    killed = send_at(run, moment, kind)
    reap_descendants()
    reader.join()
    run.stdout.close()
    return b"".join(pieces), killed


def send_at(run, moment, kind):
    """Sends the signal of `kind` after `moment` seconds, unless the run has
    ended; returns whether the run was ended by it."""
    try:
        run.wait(timeout=moment)
    except subprocess.TimeoutExpired:
        name, target = kind.split("-")
        number = getattr(signal, "SIG" + name)
        try:
            if target == "group":
                os.killpg(run.pid, number)
            else:
                os.kill(run.pid, number)
        except ProcessLookupError:
            pass
    status = run.wait()
    return status < 0


class BusyJob:
    """A loop that keeps a core busy, started and ended as trials need it.

    It is never stopped and continued: a stopped process in a process group
    whose leader's parent has gone is sent SIGHUP by the kernel. It is not a
    descendant of ours either (we are not a subreaper while it starts), so
    that waiting for the writers of killed runs never waits for it.
    """

    def __init__(self, libc):
        self.libc = libc
        self.pid = None
        # The writers of killed runs are handed to us, so that each trial
        # ends once they have written what they were given.
        self.reap_orphans(True)

    def reap_orphans(self, on):
        if self.libc.prctl(PR_SET_CHILD_SUBREAPER, 1 if on else 0, 0, 0,
                           0) != 0:
            raise OSError(ctypes.get_errno(), "cannot set the subreaper")

    def set(self, running):
        if running and self.pid is None:
            self.reap_orphans(False)
            self.pid = int(subprocess.run(
                ["sh", "-c",
                 "(while :; do :; done) </dev/null >/dev/null 2>&1 & echo $!"],
                capture_output=True, text=True, check=True).stdout)
            self.reap_orphans(True)
        elif not running and self.pid is not None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.pid = None


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    relalg = os.path.realpath(sys.argv[1])
    trials = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    seed = int(os.environ.get("RELALG_STRESS_SEED", time.time_ns() % 10**6))
    chance = random.Random(seed)
    print(f"seed {seed} (RELALG_STRESS_SEED repeats the choices)")

    kinds = ["KILL-run", "KILL-group", "TERM-group", "INT-group"]
    failures = 0
    with tempfile.TemporaryDirectory(prefix="relalg-stress.") as folder:
        inputs = make_inputs(folder)
        complete = {}
        took = {}
        for source in inputs:
            started = time.monotonic()
            subprocess.run([relalg, source, source + ".want"], check=True)
            took[source] = time.monotonic() - started
            with open(source + ".want", "rb") as want:
                complete[source] = want.read()
        libc = ctypes.CDLL(None, use_errno=True)
        busy = BusyJob(libc)
        ended = 0
        try:
            for trial in range(trials):
                kind = kinds[trial % len(kinds)]
                beside_busy = (trial // len(kinds)) % 2 == 1
                source = inputs[(trial // (2 * len(kinds))) % len(inputs)]
                to_pipe = trial % 5 == 4
                busy.set(beside_busy)
                moment = chance.uniform(0, took[source])
                output = os.path.join(folder, "out")
                if to_pipe:
                    written, killed = run_to_pipe(relalg, source, moment, kind)
                else:
                    written, killed = run_to_file(relalg, source, output,
                                                  moment, kind)
                ended += killed
                want = complete[source]
                whole = written == want or (
                    want.startswith(written) and
                    (not written or written.endswith(b"\n")))
                if not whole:
                    failures += 1
                    print(f"FAIL trial {trial}: {kind} after {moment:.3f} s "
                          f"of {os.path.basename(source)}"
                          f"{' to a pipe' if to_pipe else ''}"
                          f"{' beside a busy job' if beside_busy else ''}: "
                          f"{len(written)} bytes, not whole lines of the "
                          f"complete output")
        finally:
            busy.set(False)
    print(f"{trials} trials, {ended} runs ended by their signal, "
          f"{failures} outputs not whole lines")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
