#!/usr/bin/env python3
"""What a move costs beyond its search, measured through UCI.

  latency.py answer [--games 4 --plies 200]   time from "go" to "bestmove"
  latency.py first [--hash 1024]              first search after a table change
  latency.py                                  both

answer: the engine plays itself with its clock at the move overhead, where
it answers after its first iteration, and with 1 to 20 ms of movetime; for
each "go" it prints the wall time from writing "go" to reading "bestmove"
(median, 90th and 99th percentile, maximum) and how much of that lies
outside the time the engine itself reports. Run it on an idle machine: the
figures include the pipes and the scheduler.

first: a fresh engine gets "setoption name Hash", "isready" (timed), then
"go movetime 100", which must answer within 100 ms plus the move overhead:
the table is committed during "isready", not faulted in by the search. Fails
(exit status 1) when an answer comes later.
"""

import argparse
import os
import sys

from tarvik_lib import OPENINGS, Engine, EngineError, default_engine, position_command

OVERHEAD_MS = 30  # the engine's default Move Overhead


def start(path):
    e = Engine([path], "engine")
    e.send("uci")
    e.read_until("uciok", 30)
    return e


def reported_time(lines):
    """The engine's own elapsed time in its last info line, in ms."""
    for line in reversed(lines):
        words = line.split()
        if "time" in words:
            return int(words[words.index("time") + 1]) - 1  # it prints elapsed + 1
    return None


def summary(label, values):
    v = sorted(values)
    pick = lambda q: v[min(len(v) - 1, int(len(v) * q))]
    print(f"{label:34} n {len(v):5}  median {pick(0.5):6.2f}  p90 {pick(0.9):6.2f}  "
          f"p99 {pick(0.99):6.2f}  max {v[-1]:6.2f} ms")


def answer(args):
    forms = [("at the reserve (wtime = overhead)", lambda: f"go wtime {OVERHEAD_MS} btime {OVERHEAD_MS}")]
    forms += [(f"movetime {t}", lambda t=t: f"go movetime {t}") for t in (1, 5, 20)]
    for label, go in forms:
        walls, outside, over = [], [], []
        for g in range(args.games):
            e = start(args.engine)
            e.isready()
            moves = OPENINGS[g % len(OPENINGS)].split()
            for _ in range(args.plies):
                e.send(position_command(moves))
                command = go()
                lines, wall = e.go(command, 30)
                wall *= 1000
                words = lines[-1].split()
                if len(words) < 2 or words[1] == "(none)":
                    break
                walls.append(wall)
                shown = reported_time(lines)
                if shown is not None:
                    outside.append(wall - shown)
                if "movetime" in command:
                    over.append(wall - int(command.split()[-1]))
                moves.append(words[1])
            e.close(10)
        summary(f"{label}: go to bestmove", walls)
        summary(f"{label}: outside the engine's time", outside)
        if over:
            summary(f"{label}: beyond the movetime", over)
    return True


def first(args):
    ok = True
    for large_pages in ("true", "false"):
        for run in range(args.runs):
            e = start(args.engine)
            e.set_option("LargePages", large_pages)
            e.set_option("Hash", args.hash)
            ready_ms = e.isready() * 1000
            e.send("position startpos")
            lines, go_s = e.go("go movetime 100", 30)
            go_ms = go_s * 1000
            e.close(10)
            depth = next((l.split()[2] for l in reversed(lines) if l.startswith("info depth")), "?")
            late = go_ms > 100 + OVERHEAD_MS
            ok = ok and not late
            print(f"Hash {args.hash} LargePages {large_pages:5}: isready {ready_ms:7.1f} ms, "
                  f"go movetime 100 answered in {go_ms:6.1f} ms at depth {depth}"
                  + ("  LATE" if late else ""))
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", nargs="?", choices=["answer", "first"])
    ap.add_argument("--engine", default=default_engine())
    ap.add_argument("--games", type=int, default=4)
    ap.add_argument("--plies", type=int, default=200)
    ap.add_argument("--hash", type=int, default=1024)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if not os.access(args.engine, os.X_OK):
        sys.exit(f"engine not found: {args.engine}")
    ok = True
    try:
        if args.what in (None, "answer"):
            ok = answer(args) and ok
        if args.what in (None, "first"):
            ok = first(args) and ok
    except EngineError as e:
        sys.exit(e.text)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
