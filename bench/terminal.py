#!/usr/bin/env python3
"""Standard output on a terminal: sqlmend straight onto a pseudo-terminal
against the same run piped through cat onto it (the same bytes in large
writes), on a generated backup. The terminal is drained as fast as it fills.

Usage: bench/terminal.py SQLMEND GEN_BACKUP [MB] [RUNS]
"""
import os
import pty
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def drain(master, done):
    while True:
        try:
            if not os.read(master, 1 << 16):
                break
        except OSError:
            break
    done.set()


def timed(command, stderr_path):
    master, slave = pty.openpty()
    done = threading.Event()
    reader = threading.Thread(target=drain, args=(master, done), daemon=True)
    reader.start()
    with open(stderr_path, "w") as err:
        start = time.perf_counter()
        subprocess.run(command, shell=True, stdout=slave, stderr=err, stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    os.close(slave)
    done.wait(5)
    os.close(master)
    return elapsed


def main():
    sqlmend, gen = sys.argv[1], sys.argv[2]
    mb = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with tempfile.TemporaryDirectory() as tmp:
        backup, new, err = (os.path.join(tmp, n) for n in ("backup.sql", "new.sql", "stderr"))
        subprocess.run([gen, str(mb << 20), "1", backup], check=True)
        direct = f"{sqlmend} {backup} {new}"
        piped = f"{sqlmend} {backup} {new} | cat"
        results = {}
        for name, command in (("onto the terminal", direct), ("through cat", piped)):
            timed(command, err)  # warm-up
            results[name] = statistics.median(timed(command, err) for _ in range(runs))
        for name, seconds in results.items():
            print(f"{name:18} {seconds:7.3f} s (median of {runs})")
        ratio = results["onto the terminal"] / results["through cat"]
        print(f"terminal / through cat = {ratio:.2f} (target <= 1.2)")


if __name__ == "__main__":
    main()
