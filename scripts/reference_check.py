#!/usr/bin/env python3
"""Checks an engine binary against the shared reference data, through UCI.

  reference_check.py perft [--engine CMD] [--epd FILE]
      every line of the perft file at every depth it lists ("perft N" of the
      engine, whose total goes to standard error), one engine run per line
  reference_check.py tb [--engine CMD] [--path DIRS] [--ref FILE]
      every tablebase reference position: the WDL and DTZ that "d" shows
      with TabrixPath set to DIRS, all in one engine run

The engine is a command, split like a shell would split it, e.g.
  --engine "scripts/wine-run.sh build-windows/tarvik.exe" --path 'Z:\\data\\tb'
Prints a summary line; exits 1 on the first wrong or missing answer.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SHARED = os.path.join(ROOT, "..", "shared")


def run(engine, commands, timeout):
    text = "".join(c + "\n" for c in commands + ["quit"])
    p = subprocess.run(shlex.split(engine), input=text, capture_output=True, text=True, timeout=timeout)
    if p.returncode != 0:
        sys.exit(f"engine exit code {p.returncode} after: {commands[:2]}")
    return p.stdout, p.stderr


def check_perft(args):
    lines = [l for l in open(args.epd) if l.strip()]
    total = 0
    for n, line in enumerate(lines, 1):
        fields = [f.strip() for f in line.split(";")]
        fen, depths = fields[0], []
        chess960 = "960" in fields[1:]
        for f in fields[1:]:
            if f.startswith("D"):
                d, count = f[1:].split()
                depths.append((int(d), int(count)))
        commands = [f"setoption name UCI_Chess960 value {'true' if chess960 else 'false'}",
                    f"position fen {fen}"] + [f"perft {d}" for d, _ in depths]
        _, err = run(args.engine, commands, 600)
        got = [int(x) for x in re.findall(r"^Nodes searched\s*:\s*(\d+)", err, re.M)]
        want = [c for _, c in depths]
        if got != want:
            sys.exit(f"perft line {n} ({fen}): expected {want}, got {got}")
        total += len(depths)
    print(f"perft: {len(lines)} positions, {total} depths, all counts right")


def check_tb(args):
    positions = []
    for line in open(args.ref):
        if line.startswith("#") or not line.strip():
            continue
        fen, wdl, dtz = line.rstrip("\n").split("\t")
        positions.append((fen, int(wdl), int(dtz)))
    commands = [f"setoption name TabrixPath value {args.path}"]
    for fen, _, _ in positions:
        commands += [f"position fen {fen}", "d"]
    out, _ = run(args.engine, commands, 1200)
    found = re.search(r"^info string Found (\d+) tablebases\.$", out, re.M)
    if not found or found.group(1) == "0":
        sys.exit(f"no tablebases found in {args.path}")
    # Each "d" shows the FEN first and, when the tables cover it, WDL and DTZ
    # with the probe's success code in brackets.
    shown = []
    for line in out.splitlines():
        if line.startswith("Fen: "):
            shown.append({})
        elif shown and (m := re.match(r"Tablebases (WDL|DTZ):\s*(-?\d+) \((\d)\)$", line)):
            shown[-1][m.group(1)] = (int(m.group(2)), int(m.group(3)))
    if len(shown) != len(positions):
        sys.exit(f"{len(shown)} boards shown for {len(positions)} positions")
    for (fen, wdl, dtz), s in zip(positions, shown):
        if s.get("WDL", (None, 0))[0] != wdl or s.get("DTZ", (None, 0))[0] != dtz or \
                not s["WDL"][1] or not s["DTZ"][1]:
            sys.exit(f"{fen}: expected WDL {wdl} DTZ {dtz}, shown {s}")
    print(f"tablebases: {found.group(1)} tables, {len(positions)} reference positions right "
          f"(path {args.path})")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["perft", "tb"])
    ap.add_argument("--engine", default=shlex.quote(os.path.join(ROOT, "build", "tarvik")))
    ap.add_argument("--epd", default=os.path.join(SHARED, "testdata", "perft.epd"))
    ap.add_argument("--path", default=os.path.join(SHARED, "tb"))
    ap.add_argument("--ref", default=os.path.join(SHARED, "tb", "reference.tsv"))
    args = ap.parse_args()
    check_perft(args) if args.what == "perft" else check_tb(args)


if __name__ == "__main__":
    main()
