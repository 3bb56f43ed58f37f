#!/usr/bin/env python3
"""Runs commands in alternation, round after round, and prints medians side by side.

Usage: pairs.py [--rounds N] [--prepare CMD] [--peer NAME] [--md FILE] NAME=COMMAND ...

hyperfine runs all of one command's runs before the next command's, so a change in the
machine's load (other jobs on a shared machine) falls on one command only. Here every round
runs each command once, in turn, so both sides of a pair see the same moment; the ratio to the
peer is taken per round and its median printed. --prepare runs before every single run (e.g.
dropping the page cache) and is not timed. Output goes to /dev/null; the exit status must be 0
or 1 (1: nothing found). Wall time and CPU time (user + sys of the child) per run; peak memory is
measured apart, with /usr/bin/time.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(["/bin/sh", "-c", "exec " + command], stdout=null, stderr=null)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"pairs.py: {command!r} ended with status {code}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--prepare", default="")
    ap.add_argument("--peer", default="")
    ap.add_argument("--md", default="")
    ap.add_argument("--label", default="")
    ap.add_argument("commands", nargs="+")
    a = ap.parse_args()
    cmds = [c.split("=", 1) for c in a.commands]
    peer = a.peer or cmds[-1][0]
    runs = {name: [] for name, _ in cmds}
    for r in range(a.rounds):
        # The order turns every round, so no command always runs right after the same one.
        order = cmds[r % len(cmds):] + cmds[:r % len(cmds)]
        for name, command in order:
            if a.prepare:
                subprocess.run(["/bin/sh", "-c", a.prepare], check=True)
            runs[name].append(run_once(command))
    load = os.getloadavg()[0]
    rows = []
    for name, command in cmds:
        wall = [w for w, _ in runs[name]]
        cpu = [c for _, c in runs[name]]
        ratio = [w / p for (w, _), (p, _) in zip(runs[name], runs[peer])]
        rows.append(f"| {a.label} | {name} | {statistics.median(wall):.3f} | {min(wall):.3f} | "
                    f"{statistics.median(cpu):.2f} | {statistics.median(ratio):.2f} |")
    head = (f"| case | tool | median wall [s] | min wall [s] | median CPU [s] | "
            f"median wall / {peer} |\n|---|---|---:|---:|---:|---:|")
    text = "\n".join(rows)
    print(head + "\n" + text + f"\n({a.rounds} rounds, load average {load:.1f} at the end)")
    if a.md:
        with open(a.md, "a") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
