#!/usr/bin/env python3
"""Self-play under a real clock: the engine plays itself through UCI.

The script keeps both clocks itself (wall time from "go" to "bestmove"),
checks every move for legality, and fails on a loss on time, an illegal or
missing move, a move played without a completed first iteration (no scored
info line before "bestmove", or a "score mate 0" line), a crash or a hang. A
third engine process referees: it lists the legal moves ("perft 1") and the
position ("d") after every move, so the script needs no chess code of its
own. Games run several at once, each in a process of its own, as match
managers run them.

  selfplay.py --suite full         20 games 10s+0.1s, 20 games 1s+0.01s, 10 games 40 moves in 4s
  selfplay.py --suite suddendeath  200 games 1s, 200 games 2s for the whole game (use --jobs 8)
  selfplay.py --suite ci           a short version of both for CI
  selfplay.py --games 4 --tc 2+0.05 [--movestogo 40] [--overhead 500]
  selfplay.py --opponent OTHER --games 800 --tc 10+0.1 --jobs 6
                                   match against another build: score, Elo and its 95% error
  selfplay.py --engine "scripts/wine-run.sh build-windows/tarvik.exe" --suite ci

The engines are commands, split like a shell would split them.
"""

import argparse
import math
import os
import random
import select
import shlex
import shutil
import subprocess
import sys
import time
from collections import deque
from concurrent.futures import ProcessPoolExecutor

# Short opening lines, so that the games differ from the first moves on.
OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6", "e2e4 c7c5 g1f3 d7d6", "e2e4 e7e6 d2d4 d7d5",
    "e2e4 c7c6 d2d4 d7d5", "d2d4 d7d5 c2c4 e7e6", "d2d4 g8f6 c2c4 g7g6",
    "d2d4 g8f6 c2c4 e7e6", "c2c4 e7e5 b1c3 g8f6", "g1f3 d7d5 g2g3 g8f6",
    "e2e4 d7d5 e4d5 d8d5", "e2e4 g8f6 e4e5 f6d5", "d2d4 f7f5 g2g3 g8f6",
    "e2e4 e7e5 f2f4 e5f4", "e2e4 c7c5 b1c3 b8c6", "d2d4 d7d5 g1f3 g8f6",
    "b2b3 e7e5 c1b2 b8c6", "e2e4 g7g6 d2d4 f8g7", "c2c4 c7c5 g1f3 g8f6",
    "e2e4 e7e5 g1f3 g8f6", "d2d4 e7e6 e2e4 d7d5", "g2g3 d7d5 f1g2 e7e5",
    "e2e4 d7d6 d2d4 g8f6", "f2f4 d7d5 g1f3 g8f6", "d2d4 c7c5 d4d5 e7e5",
]

DEFAULT_ENGINE = shlex.quote(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "tarvik"))


class EngineError(Exception):
    pass


class Engine:
    """One engine process, read straight from its pipe: each game runs in a
    process of its own, so that no lock shared with other games delays the
    moment an answer is seen (the clock is kept from these moments)."""

    def __init__(self, command, name):
        self.name = name
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.fd = self.proc.stdout.fileno()
        self.partial = b""
        self.lines = deque()
        self.eof = False

    def send(self, text):
        data = (text + "\n").encode()
        try:
            while data:
                data = data[os.write(self.proc.stdin.fileno(), data):]
        except (BrokenPipeError, OSError):
            raise EngineError(f"{self.name}: cannot write (exit code {self.proc.poll()})")

    def read_until(self, pred, timeout):
        """Lines up to and including the first one pred accepts."""
        deadline = time.monotonic() + timeout
        got = []
        while True:
            while self.lines:
                line = self.lines.popleft()
                got.append(line)
                if pred(line):
                    return got
            if self.eof:
                raise EngineError(f"{self.name}: exited with code {self.proc.wait()} (crash)")
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineError(f"{self.name}: no answer within {timeout:.1f}s (hang)")
            if not select.select([self.fd], [], [], left)[0]:
                continue
            data = os.read(self.fd, 65536)
            if not data:
                self.eof = True
                if self.partial:
                    self.lines.append(self.partial.decode(errors="replace"))
                continue
            *complete, self.partial = (self.partial + data).split(b"\n")
            self.lines.extend(l.decode(errors="replace") for l in complete)

    def handshake(self, options):
        self.send("uci")
        self.read_until(lambda l: l == "uciok", 10)
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.read_until(lambda l: l == "readyok", 30)

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except (EngineError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        if self.proc.returncode not in (0, None):
            raise EngineError(f"{self.name}: exit code {self.proc.returncode} after quit")


class Referee:
    """Legal moves and position facts, asked of a separate engine process."""

    def __init__(self, path):
        self.engine = Engine(path, "referee")
        self.engine.handshake([])

    def examine(self, moves):
        e = self.engine
        e.send("position startpos moves " + " ".join(moves) if moves else "position startpos")
        e.send("perft 1")
        e.send("isready")
        out = e.read_until(lambda l: l == "readyok", 30)
        legal = {l.split(":")[0] for l in out if l.endswith(": 1")}
        e.send("d")
        e.send("isready")
        out = e.read_until(lambda l: l == "readyok", 30)
        fen = next(l[5:] for l in out if l.startswith("Fen: "))
        checkers = next(l for l in out if l.startswith("Checkers:"))[9:].strip()
        return legal, fen, checkers != ""


def insufficient_material(fen):
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in "kK"]
    return not pieces or (len(pieces) == 1 and pieces[0] in "nNbB")


def searched_first_iteration(lines):
    """True when the answer rests on a completed first iteration: a scored
    info line came before bestmove and none shows the unsearched "mate 0"."""
    scored = [l for l in lines if l.startswith("info depth ") and " score " in l]
    return bool(scored) and not any(" score mate 0" in l for l in scored)


def play_game(paths, opening, base_ms, inc_ms, moves_to_go, overhead, game_id, random_plies=0):
    """Plays paths[0] (white) against paths[1] (black); paths[0] referees.
    Returns a result record; 'failure' is set when an engine misbehaved, and
    'failed_side' (0 white, 1 black) names it when it was one of the two
    players. random_plies moves chosen by the game's seed follow the opening."""
    rec = {"id": game_id, "opening": opening, "result": "*", "failure": None, "plies": 0,
           "min_left_ms": None, "moves": [], "failed_side": None}
    engines, referee = [], None
    options = [("Hash", 16), ("Threads", 1)]
    if overhead is not None:
        options.append(("Move Overhead", overhead))
    rng = random.Random(opening + str(game_id // 2))
    try:
        engines = [Engine(paths[0], f"game {game_id} white"), Engine(paths[1], f"game {game_id} black")]
        for e in engines:
            e.handshake(options)
            e.send("ucinewgame")
        referee = Referee(paths[0])
        book = opening.split()
        moves = []
        clock = [float(base_ms), float(base_ms)]
        own_moves = [0, 0]
        seen = {}
        ponder = None
        while True:
            legal, fen, in_check = referee.examine(moves)
            if ponder and ponder not in legal:
                raise EngineError(f"illegal ponder move {ponder} after {' '.join(moves)}")
            ponder = None
            if book:
                if book[0] not in legal:
                    raise EngineError(f"opening move {book[0]} is not legal")
                moves.append(book.pop(0))
                continue
            if random_plies and legal and len(moves) < len(opening.split()) + random_plies:
                moves.append(rng.choice(sorted(legal)))
                continue
            key = " ".join(fen.split()[:4])
            seen[key] = seen.get(key, 0) + 1
            if not legal:
                rec["result"] = ("0-1" if len(moves) % 2 == 0 else "1-0") if in_check else "1/2-1/2"
                break
            if seen[key] >= 3 or int(fen.split()[4]) >= 100 or insufficient_material(fen):
                rec["result"] = "1/2-1/2"
                break
            if len(moves) >= 400:
                rec["result"] = "1/2-1/2 (adjudicated)"
                break
            side = len(moves) % 2
            rec["failed_side"] = side  # until the answer checks out
            e = engines[side]
            e.send("position startpos moves " + " ".join(moves))
            go = (f"go wtime {int(clock[0])} btime {int(clock[1])} "
                  f"winc {inc_ms} binc {inc_ms}")
            if moves_to_go:
                go += f" movestogo {moves_to_go - own_moves[side] % moves_to_go}"
            start = time.monotonic()
            e.send(go)
            out = e.read_until(lambda l: l.startswith("bestmove"), clock[side] / 1000 + 10)
            clock[side] -= (time.monotonic() - start) * 1000
            left = clock[side]
            rec["min_left_ms"] = left if rec["min_left_ms"] is None else min(rec["min_left_ms"], left)
            if clock[side] < 0:
                raise EngineError(f"{e.name} lost on time ({-clock[side]:.0f} ms over)")
            clock[side] += inc_ms
            own_moves[side] += 1
            if moves_to_go and own_moves[side] % moves_to_go == 0:
                clock[side] += base_ms
            words = out[-1].split()
            move = words[1] if len(words) > 1 else ""
            if not searched_first_iteration(out):
                raise EngineError(f"{e.name} answered without a completed first iteration "
                                  f"after {' '.join(moves)}")
            if move not in legal:
                raise EngineError(f"{e.name} played illegal move '{move}' after {' '.join(moves)}")
            if len(words) >= 4 and words[2] == "ponder":
                ponder = words[3]
            rec["failed_side"] = None
            moves.append(move)
            rec["plies"] = len(moves)
        rec["moves"] = moves
    except EngineError as err:
        rec["failure"] = str(err)
        if rec["failed_side"] is not None:
            rec["result"] = "0-1" if rec["failed_side"] == 0 else "1-0"
    finally:
        for e in engines + ([referee.engine] if referee else []):
            try:
                e.close()
            except EngineError as err:
                rec["failure"] = rec["failure"] or str(err)
    return rec


def run_set(path, games, base_ms, inc_ms, moves_to_go, overhead, jobs, label):
    tasks = [(OPENINGS[i % len(OPENINGS)], i) for i in range(games)]
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(play_game, (path, path), o, base_ms, inc_ms, moves_to_go, overhead, i)
                   for o, i in tasks]
        results = [f.result() for f in futures]
    failures = [r for r in results if r["failure"]]
    score = {"1-0": 0, "0-1": 0, "draw": 0}
    for r in results:
        if r["result"] in ("1-0", "0-1"):
            score[r["result"]] += 1
        elif r["result"].startswith("1/2"):
            score["draw"] += 1
    lows = [r["min_left_ms"] for r in results if r["min_left_ms"] is not None]
    print(f"{label}: {games} games, white wins {score['1-0']}, black wins {score['0-1']}, "
          f"draws {score['draw']}, plies {sum(r['plies'] for r in results)}, "
          f"least time left {min(lows) if lows else 0:.0f} ms, failures {len(failures)}")
    for r in failures:
        print(f"  game {r['id']} ({r['opening']}): {r['failure']}")
    sys.stdout.flush()
    return not failures


def elo(score, n, variance):
    """Elo difference of a mean score and its 95% error, from the per-game
    variance of the score."""
    s = min(max(score, 1e-6), 1 - 1e-6)
    diff = -400 * math.log10(1 / s - 1)
    error = 1.96 * math.sqrt(variance / n) * 400 / (math.log(10) * s * (1 - s))
    return diff, error


def run_match(path, opponent, games, base_ms, inc_ms, overhead, jobs, label):
    """The engine against an opponent: each opening (a book line and two
    moves drawn for the pair) is played with both colours. Fails only on
    the engine's own misbehaviour; the opponent's is reported and scored."""
    tasks = []
    for i in range(games):
        paths = (path, opponent) if i % 2 == 0 else (opponent, path)
        tasks.append((paths, OPENINGS[(i // 2) % len(OPENINGS)], i))
    with ProcessPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(play_game, p, o, base_ms, inc_ms, 0, overhead, i, 2)
                   for p, o, i in tasks]
        results = [f.result() for f in futures]
    points, own_failures, other_failures = [], [], []
    for r in results:
        ours = 0 if r["id"] % 2 == 0 else 1  # the engine's colour
        if r["failure"]:
            (own_failures if r["failed_side"] in (None, ours) else other_failures).append(r)
        if r["result"] == "*":
            continue
        white = 1.0 if r["result"] == "1-0" else 0.0 if r["result"] == "0-1" else 0.5
        points.append(white if ours == 0 else 1 - white)
    n = len(points)
    wins, draws = points.count(1.0), points.count(0.5)
    score = sum(points) / n if n else 0.5
    variance = sum((p - score) ** 2 for p in points) / n if n else 0
    diff, error = elo(score, n, variance) if n else (0, 0)
    print(f"{label}: {n} games, wins {wins}, draws {draws}, losses {n - wins - draws}, "
          f"score {100 * score:.1f}%, Elo {diff:+.1f} +/- {error:.1f} (95%), "
          f"failures {len(own_failures)}, opponent failures {len(other_failures)}")
    for r in own_failures + other_failures:
        print(f"  game {r['id']} ({r['opening']}): {r['failure']}")
    sys.stdout.flush()
    return not own_failures


def parse_tc(text):
    base, _, inc = text.partition("+")
    return int(float(base) * 1000), int(float(inc or 0) * 1000)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=DEFAULT_ENGINE)
    ap.add_argument("--suite", choices=["full", "suddendeath", "ci"])
    ap.add_argument("--games", type=int, default=4)
    ap.add_argument("--tc", default="1+0.01", help="seconds+increment per move")
    ap.add_argument("--movestogo", type=int, default=0)
    ap.add_argument("--overhead", type=int, help="Move Overhead option in ms (default: the engine's)")
    ap.add_argument("--opponent", help="play a match against this engine instead of self-play")
    # The processors this script may run on (taskset narrows them).
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    ap.add_argument("--jobs", type=int, default=max(1, min(8, cpus // 3)))
    args = ap.parse_args()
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

    if args.opponent:
        base, inc = parse_tc(args.tc)
        ok = run_match(args.engine, args.opponent, args.games, base, inc, args.overhead, args.jobs,
                       f"match tc {args.tc}")
        print("match: OK" if ok else "match: FAILED")
        sys.exit(0 if ok else 1)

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
