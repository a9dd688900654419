#!/usr/bin/env python3
"""Self-play under a real clock: the engine plays itself through UCI.

The script keeps both clocks itself (wall time from "go" to "bestmove"),
checks every move for legality, and fails on a loss on time, an illegal or
missing move, a move played without a completed first iteration (no scored
info line before "bestmove", or a "score mate 0" line), a crash or a hang. A
third engine process referees (tarvik_lib.py): it lists the legal moves and
shows the position after every move. Games run several at once, each in a
process of its own, as match managers run them.

  selfplay.py --suite full         20 games 10s+0.1s, 20 games 1s+0.01s, 10 games 40 moves in 4s
  selfplay.py --suite suddendeath  200 games 1s, 200 games 2s for the whole game (use --jobs 8)
  selfplay.py --suite ci           a short version of both for CI
  selfplay.py --games 4 --tc 2+0.05 [--movestogo 40] [--overhead 500]
  selfplay.py --engine "scripts/wine-run.sh build-windows/tarvik.exe" --suite ci
  selfplay.py --network --suite suddendeath   the same with UseNetwork on

The engine is a command, split like a shell would split it (default:
TARVIK, else build/tarvik). A match against another build is
`match.py play build/tarvik OTHER/tarvik`.
"""

import argparse
import os
import shutil
import shlex
import sys
from concurrent.futures import ProcessPoolExecutor

from tarvik_lib import (Engine, EngineError, Referee, default_engine, game_end, opening_lines,
                        position_command, position_key)


def searched_first_iteration(lines):
    """True when the answer rests on a completed first iteration: a scored
    info line came before bestmove and none shows the unsearched "mate 0"."""
    scored = [l for l in lines if l.startswith("info depth ") and " score " in l]
    return bool(scored) and not any(" score mate 0" in l for l in scored)


# --network: both sides evaluate with the network (read by the game workers,
# which the pool forks after main sets it).
USE_NETWORK = False


def play_game(command, opening, base_ms, inc_ms, moves_to_go, overhead, game_id):
    """Plays the engine against itself from the opening line; returns a
    record whose 'failure' is set when an engine misbehaved."""
    rec = {"id": game_id, "opening": opening, "result": "*", "failure": None, "plies": 0,
           "min_left_ms": None}
    engines, referee = [], None
    options = [("Hash", 16), ("Threads", 1)]
    if overhead is not None:
        options.append(("Move Overhead", overhead))
    if USE_NETWORK:
        options.append(("UseNetwork", "true"))
    try:
        for colour in ("white", "black"):
            engines.append(Engine(command, f"game {game_id} {colour}"))
            engines[-1].handshake(options)
            engines[-1].send("ucinewgame")
        referee = Referee(command)
        moves = opening.split()
        clock = [float(base_ms), float(base_ms)]
        own_moves = [0, 0]
        seen = {}
        ponder = None
        while True:
            facts = referee.examine(position_command(moves))
            if ponder and ponder not in facts.legal:
                raise EngineError("illegal", f"illegal ponder move {ponder} after {' '.join(moves)}")
            key = position_key(facts.fen)
            seen[key] = seen.get(key, 0) + 1
            end = game_end(facts, seen[key], len(moves))
            if end:
                rec["result"] = end[0]
                break
            side = len(moves) % 2
            e = engines[side]
            e.send(position_command(moves))
            go = f"go wtime {int(clock[0])} btime {int(clock[1])} winc {inc_ms} binc {inc_ms}"
            if moves_to_go:
                go += f" movestogo {moves_to_go - own_moves[side] % moves_to_go}"
            out, took = e.go(go, clock[side] / 1000 + 10)
            clock[side] -= took * 1000
            left = clock[side]
            rec["min_left_ms"] = left if rec["min_left_ms"] is None else min(rec["min_left_ms"], left)
            if clock[side] < 0:
                raise EngineError("time", f"{e.name} lost on time ({-clock[side]:.0f} ms over)")
            clock[side] += inc_ms
            own_moves[side] += 1
            if moves_to_go and own_moves[side] % moves_to_go == 0:
                clock[side] += base_ms
            words = out[-1].split()
            move = words[1] if len(words) > 1 else ""
            if not searched_first_iteration(out):
                raise EngineError("unsearched", f"{e.name} answered without a completed first "
                                  f"iteration after {' '.join(moves)}")
            if move not in facts.legal:
                raise EngineError("illegal", f"{e.name} played illegal move '{move}' after {' '.join(moves)}")
            ponder = words[3] if len(words) >= 4 and words[2] == "ponder" else None
            moves.append(move)
            rec["plies"] = len(moves)
    except EngineError as err:
        rec["failure"] = err.text
    finally:
        for e in engines + ([referee.engine] if referee else []):
            if not e.close() or e.returncode != 0:
                rec["failure"] = rec["failure"] or f"{e.name}: exit code {e.returncode} after quit"
    return rec


def run_set(command, games, base_ms, inc_ms, moves_to_go, overhead, jobs, label):
    openings = opening_lines(games, command)
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(play_game, command, openings[i], base_ms, inc_ms, moves_to_go, overhead, i)
                   for i in range(games)]
        results = [f.result() for f in futures]
    failures = [r for r in results if r["failure"]]
    score = {"1-0": 0, "0-1": 0, "1/2-1/2": 0}
    for r in results:
        if r["result"] in score:
            score[r["result"]] += 1
    lows = [r["min_left_ms"] for r in results if r["min_left_ms"] is not None]
    print(f"{label}: {games} games, white wins {score['1-0']}, black wins {score['0-1']}, "
          f"draws {score['1/2-1/2']}, plies {sum(r['plies'] for r in results)}, "
          f"least time left {min(lows) if lows else 0:.0f} ms, failures {len(failures)}")
    for r in failures:
        print(f"  game {r['id']} ({r['opening']}): {r['failure']}")
    sys.stdout.flush()
    return not failures


def parse_tc(text):
    base, _, inc = text.partition("+")
    return int(float(base) * 1000), int(float(inc or 0) * 1000)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=shlex.quote(default_engine()))
    ap.add_argument("--suite", choices=["full", "suddendeath", "ci"])
    ap.add_argument("--games", type=int, default=4)
    ap.add_argument("--tc", default="1+0.01", help="seconds+increment per move")
    ap.add_argument("--movestogo", type=int, default=0)
    ap.add_argument("--overhead", type=int, help="Move Overhead option in ms (default: the engine's)")
    ap.add_argument("--network", action="store_true", help="both sides with UseNetwork on")
    # The processors this script may run on (taskset narrows them).
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    ap.add_argument("--jobs", type=int, default=max(1, min(8, cpus // 3)))
    args = ap.parse_args()
    global USE_NETWORK
    USE_NETWORK = args.network
    program = shlex.split(args.engine)[0] if args.engine.strip() else ""
    if not os.access(program, os.X_OK) and not shutil.which(program):
        sys.exit(f"engine not found: {program}")

    # (games, time control, moves to go, move overhead, games at once)
    jobs = args.jobs
    if args.suite == "full":
        sets = [(20, "10+0.1", 0, None, jobs), (20, "1+0.01", 0, None, jobs),
                (10, "4+0", 40, None, jobs)]
    elif args.suite == "suddendeath":
        sets = [(200, "1+0", 0, None, jobs), (200, "2+0", 0, None, jobs)]
    elif args.suite == "ci":
        # A large overhead on a clock that runs down below a second, and
        # whole games in one second, two at once even on two processors.
        sets = [(4, "1+0.01", 0, None, jobs), (2, "2+0", 40, None, jobs),
                (4, "1.5+0", 0, 500, jobs), (10, "1+0", 0, None, max(2, jobs))]
    else:
        sets = [(args.games, args.tc, args.movestogo, args.overhead, jobs)]

    ok = True
    for games, tc, mtg, overhead, set_jobs in sets:
        base, inc = parse_tc(tc)
        label = (f"tc {tc}" + (f" movestogo {mtg}" if mtg else "") +
                 (f" overhead {overhead}" if overhead is not None else ""))
        ok = run_set(args.engine, games, base, inc, mtg, overhead, set_jobs, label) and ok
    print("selfplay: OK" if ok else "selfplay: FAILED")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
