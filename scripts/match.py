#!/usr/bin/env python3
"""Matches of Tarvik's strength levels against other engines, and the
calibration table of level -> rating.

    scripts/match.py calibrate [--tc 8+0.08] [--games N] [--concurrency 6] [--out DIR]
    scripts/match.py table DIR...           # the table again from saved results
    scripts/match.py play A B [C D ...] [--games N]   # pairings A-B, C-D, ... N games each
    scripts/match.py play tarvik:threads:4 tarvik:20 --movetime 100   # fixed time per move

`scripts/setup.sh match` installs the engines (Debian packages). Players:
"tarvik:L" (Skill Level L; "tarvik:elo:R" for UCI_LimitStrength with
UCI_Elo R; "tarvik:threads:N" for the full engine on N threads), and the Debian engines gnuchess, toga2, ethereal (UCI) and
fairymax, hoichess, sjeng, phalanx (xboard). Games start from a set of short
opening lines, each played with both colours. A separate Tarvik process
referees every game: it lists the legal moves (perft 1) and the position
(d), so illegal moves, mate, stalemate, repetition, the fifty-move rule and
bare material are judged the same way for everyone.

Every finished game is appended to DIR/games.jsonl with the moves, the
result, the reason, and for Tarvik's moves its score and the material left;
scripts/fit_wdl.py fits the win/draw/loss model on those records.

The ratings are a maximum-likelihood fit of the whole pool (draws count
half), placed so that the anchors' published ratings are met on average:
Fairy-Max (as micro-Max 4.8) about 1940 and GNU Chess (5.60) about 2810.
"""
import argparse
import json
import math
import os
import queue
import random
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The engines run in the temporary folder: a relative path is made absolute.
TARVIK = os.path.abspath(os.environ.get("TARVIK", os.path.join(ROOT, "build", "tarvik")))
GAMES_DIR = "/usr/games"
# Milliseconds per move instead of a clock (--movetime); UCI players only.
MOVETIME = 0

ANCHORS = {"fairymax": 1940, "gnuchess": 2810}

# Short, common opening lines; each is played twice, colours swapped.
OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6 f1b5", "e2e4 e7e5 g1f3 b8c6 f1c4", "e2e4 c7c5 g1f3 d7d6 d2d4",
    "e2e4 c7c5 b1c3 b8c6", "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5",
    "e2e4 d7d6 d2d4 g8f6 b1c3", "e2e4 g7g6 d2d4 f8g7", "d2d4 d7d5 c2c4 e7e6",
    "d2d4 d7d5 c2c4 c7c6", "d2d4 g8f6 c2c4 g7g6 b1c3", "d2d4 g8f6 c2c4 e7e6 g1f3",
    "d2d4 g8f6 c2c4 c7c5 d4d5", "d2d4 f7f5 g2g3", "c2c4 e7e5 b1c3", "c2c4 c7c5 g1f3",
    "g1f3 d7d5 g2g3", "g1f3 g8f6 c2c4 e7e6", "e2e4 e7e5 f2f4", "e2e4 d7d5 e4d5 d8d5",
    "d2d4 d7d5 g1f3 g8f6 c1f4", "e2e4 c7c5 c2c3", "b2b3 e7e5 c1b2", "e2e4 g8f6 e4e5 f6d5",
]

# The calibration plan: pairings and their weight in games. Every second
# level meets its neighbours (about 150 to 250 points apart, where a
# result says the most) and the engines of about its strength, and the
# engines form a chain, so that every player is tied to both anchors.
LADDER = [0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20]
NEAR = {
    "fairymax": [2, 4, 6], "hoichess": [4, 6, 8], "sjeng": [8, 10], "phalanx": [10, 12, 14],
    "gnuchess": [10, 12, 14], "toga2": [12, 14, 16], "ethereal": [16, 18, 20],
}
PLAN = [(f"tarvik:{a}", f"tarvik:{b}", 2) for a, b in zip(LADDER, LADDER[1:])]
PLAN += [(f"tarvik:{l}", e, 1) for e, levels in NEAR.items() for l in levels]
PLAN += [("fairymax", "hoichess", 1), ("hoichess", "sjeng", 1), ("sjeng", "phalanx", 1),
         ("phalanx", "gnuchess", 1), ("gnuchess", "toga2", 1), ("toga2", "ethereal", 1),
         ("fairymax", "sjeng", 1)]
# Self-play at full strength: no rating, data for the win/draw/loss fit.
PLAN += [("tarvik:20", "tarvik:20", 2)]


class EngineError(Exception):
    pass


class Process:
    """A child process read line by line with time-outs."""

    def __init__(self, argv, name):
        self.name = name
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1,
                                  cwd=tempfile.gettempdir())
        self.lines = queue.Queue()
        threading.Thread(target=self._reader, daemon=True).start()

    def _reader(self):
        for line in self.p.stdout:
            self.lines.put(line.rstrip("\r\n"))
        self.lines.put(None)

    def send(self, text):
        try:
            self.p.stdin.write(text + "\n")
            self.p.stdin.flush()
        except (BrokenPipeError, OSError):
            raise EngineError(f"{self.name}: input closed")

    def read(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError
        try:
            line = self.lines.get(timeout=left)
        except queue.Empty:
            raise TimeoutError
        if line is None:
            raise EngineError(f"{self.name}: exited")
        return line

    def close(self):
        # Some engines do not end on "quit" (GNU Chess in UCI mode): close
        # their input, then end them.
        try:
            self.p.stdin.close()
        except OSError:
            pass
        try:
            self.p.wait(timeout=2)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


class Player:
    """An engine process; ends it with its protocol's quit."""

    def close(self):
        try:
            self.proc.send("quit")
        except EngineError:
            pass
        self.proc.close()


class Uci(Player):
    def __init__(self, name, argv, options):
        self.name = name
        self.proc = Process(argv, name)
        self.proc.send("uci")
        self._wait("uciok", 20)
        for k, v in options.items():
            self.proc.send(f"setoption name {k} value {v}")
        self.proc.send("isready")
        self._wait("readyok", 30)

    def _wait(self, word, seconds):
        deadline = time.monotonic() + seconds
        while self.proc.read(deadline).split()[:1] != [word]:
            pass

    def new_game(self):
        self.proc.send("ucinewgame")
        self.proc.send("isready")
        self._wait("readyok", 30)

    def think(self, opening, moves, clocks, inc, deadline):
        """Best move in coordinate notation and the last score (cp or mate
        as +-100000 minus moves, side to move's view), or None."""
        start = "position startpos" + (" moves " + " ".join(moves) if moves else "")
        self.proc.send(start)
        if MOVETIME:
            self.proc.send(f"go movetime {MOVETIME}")
        else:
            self.proc.send(f"go wtime {clocks[0]} btime {clocks[1]} winc {inc} binc {inc}")
        score = None
        while True:
            line = self.proc.read(deadline)
            t = line.split()
            if not t:
                continue
            if t[0] == "bestmove":
                return (t[1] if len(t) > 1 else None), score
            if t[0] == "info" and "score" in t and (
                    "multipv" not in t or t[t.index("multipv") + 1] == "1"):
                i = t.index("score")
                if t[i + 1] == "cp":
                    score = int(t[i + 2])
                elif t[i + 1] == "mate":
                    m = int(t[i + 2])
                    score = (100000 - abs(m)) * (1 if m > 0 else -1)


class Xboard(Player):
    def __init__(self, name, argv):
        self.name = name
        self.proc = Process(argv, name)
        self.proc.send("xboard")
        self.proc.send("protover 2")
        self.features = {}
        deadline = time.monotonic() + 3
        try:
            while True:
                line = self.proc.read(deadline)
                if line.startswith("feature"):
                    for tok in line.split()[1:]:
                        if "=" in tok:
                            k, v = tok.split("=", 1)
                            self.features[k] = v
                            self.proc.send(f"accepted {k}")
                    if self.features.get("done") == "1":
                        break
        except TimeoutError:
            pass  # protocol 1 engines say nothing
        self.usermove = self.features.get("usermove") == "1"
        self.sent = 0
        self.thinking = False

    def new_game(self):
        self.proc.send("new")
        self.proc.send("easy")  # no pondering
        self.proc.send("post")
        self.proc.send("force")
        self.sent = 0
        self.thinking = False

    def think(self, opening, moves, clocks, inc, deadline):
        us = len(moves) % 2
        if self.sent == 0:
            base = max(1, (clocks[0] + 999) // 1000)
            self.proc.send(f"level 0 {base // 60}:{base % 60:02d} {int(inc // 1000)}")
        self.proc.send(f"time {max(clocks[us], 0) // 10}")
        self.proc.send(f"otim {max(clocks[1 - us], 0) // 10}")
        for m in moves[self.sent:]:
            self.proc.send(("usermove " if self.usermove else "") + m)
        self.sent = len(moves)
        if not self.thinking:
            self.proc.send("go")
            self.thinking = True
        while True:
            line = self.proc.read(deadline)
            t = line.split()
            if not t:
                continue
            if t[0] == "move" and len(t) > 1:
                self.sent += 1
                return t[1], None
            if len(t) >= 4 and t[0] == "My" and t[1] == "move":
                self.sent += 1
                return t[3], None
            if t[0] == "resign" or (t[0] in ("tellics", "tellopponent") and "resign" in t):
                return "resign", None
            if t[0].startswith("Illegal"):
                raise EngineError(f"{self.name}: {line}")

def make_player(player):
    if player.startswith("tarvik"):
        parts = player.split(":")
        opts = {"Hash": 16, "Threads": 1}
        if len(parts) == 3 and parts[1] == "elo":
            opts.update({"UCI_LimitStrength": "true", "UCI_Elo": parts[2]})
        elif len(parts) == 3 and parts[1] == "threads":
            opts["Threads"] = parts[2]
        elif len(parts) == 2:
            opts["Skill Level"] = parts[1]
        return Uci(player, [TARVIK], opts)
    g = lambda n: os.path.join(GAMES_DIR, n)
    if player == "gnuchess":
        return Uci(player, [g("gnuchess"), "--uci"], {})
    if player == "toga2":
        return Uci(player, [g("toga2")], {"Hash": 16})
    if player == "ethereal":
        return Uci(player, [g("ethereal-chess")], {"Hash": 16, "Threads": 1})
    if player in ("fairymax", "hoichess", "sjeng", "phalanx"):
        if MOVETIME:
            raise SystemExit(f"--movetime is for UCI players only, not {player}")
        return Xboard(player, [g(player)])
    raise SystemExit(f"unknown player {player}")


class Referee:
    """Legal moves and game state from a Tarvik process."""

    def __init__(self):
        self.proc = Process([TARVIK], "referee")

    def state(self, moves):
        self.proc.send("position startpos" + (" moves " + " ".join(moves) if moves else ""))
        self.proc.send("perft 1")
        self.proc.send("d")
        self.proc.send("isready")
        legal, fen, checkers = [], None, ""
        deadline = time.monotonic() + 30
        while True:
            line = self.proc.read(deadline)
            if line == "readyok":
                break
            if line.startswith("Fen: "):
                fen = line[5:]
            elif line.startswith("Checkers:"):
                checkers = line[9:].strip()
            elif ":" in line and len(line.split(":")[0]) in (4, 5) and line.split(":")[0].isalnum():
                legal.append(line.split(":")[0])
        return legal, fen, bool(checkers)

    def close(self):
        self.proc.send("quit")
        self.proc.close()


def material(fen):
    board = fen.split()[0]
    values = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9}
    return sum(values.get(c.lower(), 0) for c in board)


def bare_material(fen):
    pieces = sorted(c for c in fen.split()[0] if c.isalpha() and c.lower() != "k")
    return pieces in ([], ["N"], ["B"], ["n"], ["b"])


def castle_text(move, fen):
    if move in ("O-O", "0-0"):
        return "e1g1" if fen.split()[1] == "w" else "e8g8"
    if move in ("O-O-O", "0-0-0"):
        return "e1c1" if fen.split()[1] == "w" else "e8c8"
    return move.lower() if len(move) == 5 else move


def play_game(white, black, opening, tc, log):
    """Plays one game; returns the record written to games.jsonl."""
    base, inc = tc
    players = [make_player(white), make_player(black)]
    referee = Referee()
    moves = opening.split()
    clocks = [base, base]
    repetition = {}
    tarvik_scores = []  # (ply, score from White's view, material)
    adjudicate = [0, 0]
    result = reason = None
    started = False
    try:
        for p in players:
            p.new_game()
        started = True
        while result is None:
            legal, fen, in_check = referee.state(moves)
            key = " ".join(fen.split()[:4])
            repetition[key] = repetition.get(key, 0) + 1
            us = len(moves) % 2
            if not legal:
                result, reason = ("0-1" if us == 0 else "1-0", "mate") if in_check else ("1/2-1/2", "stalemate")
                break
            if repetition[key] >= 3:
                result, reason = "1/2-1/2", "repetition"
                break
            if int(fen.split()[4]) >= 100:
                result, reason = "1/2-1/2", "fifty moves"
                break
            if bare_material(fen):
                result, reason = "1/2-1/2", "material"
                break
            if len(moves) >= 400:
                result, reason = "1/2-1/2", "move limit"
                break
            p = players[us]
            t0 = time.monotonic()
            budget = MOVETIME if MOVETIME else clocks[us]
            try:
                move, score = p.think(opening, moves, clocks, inc, t0 + budget / 1000 + 5)
            except TimeoutError:
                move, score = None, None
            elapsed = int((time.monotonic() - t0) * 1000)
            if not MOVETIME:
                clocks[us] -= elapsed
            # 50 ms of grace for the pipes and this script.
            if clocks[us] < -50 or move is None:
                result, reason = ("0-1" if us == 0 else "1-0"), "time"
                break
            clocks[us] = max(clocks[us], 0) + inc
            if move == "resign":
                result, reason = ("0-1" if us == 0 else "1-0"), "resign"
                break
            move = castle_text(move, fen)
            if move not in legal:
                result, reason = ("0-1" if us == 0 else "1-0"), f"illegal move {move}"
                break
            if score is not None and p.name.startswith("tarvik"):
                white_view = score if us == 0 else -score
                tarvik_scores.append((len(moves), white_view, material(fen), p.name))
                # Resign adjudication: the engine's own score, for four of
                # its moves in a row, beyond 10 pawns.
                streak = adjudicate[us]
                if score >= 1000:
                    adjudicate[us] = streak + 1 if streak > 0 else 1
                elif score <= -1000:
                    adjudicate[us] = streak - 1 if streak < 0 else -1
                else:
                    adjudicate[us] = 0
                if abs(adjudicate[us]) >= 4:
                    winner = us if adjudicate[us] > 0 else 1 - us
                    moves.append(move)
                    result, reason = ("1-0" if winner == 0 else "0-1"), "adjudicated"
                    break
            moves.append(move)
    except EngineError as e:
        # An engine that dies or refuses a legal move loses the game.
        who = len(moves) % 2 if started else (0 if e.args[0].startswith(white) else 1)
        result, reason = ("0-1" if who == 0 else "1-0"), str(e)
    finally:
        for p in players:
            p.close()
        referee.close()
    rec = {"white": white, "black": black, "opening": opening, "result": result,
           "reason": reason, "plies": len(moves), "moves": " ".join(moves),
           "tarvik": tarvik_scores,
           "tc": f"movetime {MOVETIME}" if MOVETIME else f"{base / 1000:g}+{inc / 1000:g}"}
    with log_lock:
        with open(log, "a") as f:
            f.write(json.dumps(rec) + "\n")
    return rec


log_lock = threading.Lock()


def schedule(plan, games_per_weight):
    jobs = []
    for a, b, w in plan:
        n = games_per_weight * w
        for i in range(n):
            opening = OPENINGS[(i // 2) % len(OPENINGS)]
            jobs.append((a, b, opening) if i % 2 == 0 else (b, a, opening))
    random.Random(1).shuffle(jobs)  # every pairing advances together
    return jobs


def parse_tc(text):
    b, i = text.split("+")
    return int(float(b) * 1000), int(float(i) * 1000)


def run_jobs(jobs, tc, concurrency, log):
    done = 0
    with ThreadPoolExecutor(concurrency) as ex:
        futs = [ex.submit(play_game, w, b, o, tc, log) for w, b, o in jobs]
        for f in futs:
            rec = f.result()
            done += 1
            print(f"[{done}/{len(jobs)}] {rec['white']} - {rec['black']}: {rec['result']} "
                  f"({rec['reason']}, {rec['plies']} plies)", flush=True)


def load(path):
    with open(path) as f:
        return [json.loads(l) for l in f if l.strip()]


def fit_ratings(games):
    """Pool ratings (Elo scale) by maximum likelihood; returns {player:
    (rating, error)} with error about two standard errors."""
    players = sorted({g["white"] for g in games} | {g["black"] for g in games})
    pairs = {}
    for g in games:
        if g["white"] == g["black"] or g["result"] is None:
            continue
        s = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[g["result"]]
        a, b = g["white"], g["black"]
        key = (a, b) if a < b else (b, a)
        if a > b:
            s = 1 - s
        n, sc = pairs.get(key, (0, 0.0))
        pairs[key] = (n + 1, sc + s)
    r = {p: 0.0 for p in players}
    k = math.log(10) / 400
    # Scores of 0 or 100% have no finite fit; a small prior pulls every
    # rating towards the pool (a tenth of a draw against an average player).
    for _ in range(20000):
        grad = {p: 0.0 for p in players}
        hess = {p: 1e-9 for p in players}
        for (a, b), (n, sc) in pairs.items():
            e = 1 / (1 + math.exp(-k * (r[a] - r[b])))
            grad[a] += sc - n * e
            grad[b] -= sc - n * e
            h = n * e * (1 - e) * k
            hess[a] += h
            hess[b] += h
        mean = sum(r.values()) / len(r)
        for p in players:
            grad[p] += 0.1 * (0.5 - 1 / (1 + math.exp(-k * (r[p] - mean))))
            hess[p] += 0.025 * k
        step = max(abs(grad[p] / hess[p]) for p in players)
        for p in players:
            r[p] += grad[p] / hess[p] * 0.5
        if step < 0.01:
            break
    anchors = [p for p in ANCHORS if p in r]
    shift = sum(ANCHORS[p] - r[p] for p in anchors) / len(anchors) if anchors else 0
    out = {}
    for p in players:
        info = 0.0
        for (a, b), (n, sc) in pairs.items():
            if p in (a, b):
                e = 1 / (1 + math.exp(-k * (r[a] - r[b])))
                info += n * e * (1 - e) * k * k
        se = 1 / math.sqrt(info) if info > 0 else float("inf")
        out[p] = (r[p] + shift, 1.96 * se)
    return out, pairs


def monotone(values):
    """Least-squares non-decreasing fit (pool adjacent violators)."""
    blocks = []  # [sum, count]
    for v in values:
        blocks.append([v, 1])
        while len(blocks) > 1 and blocks[-2][0] / blocks[-2][1] > blocks[-1][0] / blocks[-1][1]:
            s2, c2 = blocks.pop()
            blocks[-1][0] += s2
            blocks[-1][1] += c2
    out = []
    for s1, c1 in blocks:
        out += [s1 / c1] * c1
    return out


def print_table(games):
    ratings, pairs = fit_ratings(games)
    print(f"{len(games)} games")
    print("| player | games | score | rating | 95% error |")
    print("|---|---|---|---|---|")

    def order(p):
        return (0, int(p.split(":")[-1])) if p.startswith("tarvik") else (1, ratings[p][0])
    for p in sorted(ratings, key=order):
        n = sum(v[0] for k2, v in pairs.items() if p in k2)
        sc = sum(v[1] if k2[0] == p else v[0] - v[1] for k2, v in pairs.items() if p in k2)
        pub = f" (published {ANCHORS[p]})" if p in ANCHORS else ""
        print(f"| {p}{pub} | {n} | {100 * sc / max(n, 1):.0f}% | {ratings[p][0]:.0f} | "
              f"±{ratings[p][1]:.0f} |")
    print("\npairings (first player's score):")
    for (a, b), (n, sc) in sorted(pairs.items()):
        print(f"  {a} - {b}: {sc:g}/{n}")
    levels = sorted((int(p.split(":")[1]), ratings[p][0]) for p in ratings
                    if p.startswith("tarvik:") and p.count(":") == 1)
    mono = monotone([r for _, r in levels])
    print("\nlevel -> rating, made monotone (pooled where the fit is not):")
    print("    " + ", ".join(f"{{{l}, {round(r)}}}" for (l, _), r in zip(levels, mono)) + ",")
    reasons = {}
    for g in games:
        reasons[g["reason"]] = reasons.get(g["reason"], 0) + 1
    print("game ends:", ", ".join(f"{k} {v}" for k, v in sorted(reasons.items())))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("command", choices=["calibrate", "table", "play"])
    ap.add_argument("args", nargs="*")
    ap.add_argument("--tc", default="8+0.08", help="base+increment in seconds")
    ap.add_argument("--games", type=int, default=12, help="games per plan weight (calibrate) or per pairing (play)")
    ap.add_argument("--movetime", type=int, default=0, help="ms per move instead of --tc (UCI players)")
    ap.add_argument("--concurrency", type=int, default=6)
    ap.add_argument("--out", default="match-results", help="folder for games.jsonl")
    a = ap.parse_args()
    if a.command == "table":
        games = []
        for d in a.args or [a.out]:
            games += load(os.path.join(d, "games.jsonl") if os.path.isdir(d) else d)
        print_table(games)
        return
    if not os.access(TARVIK, os.X_OK):
        raise SystemExit("build the engine first (make build)")
    os.makedirs(a.out, exist_ok=True)
    log = os.path.join(a.out, "games.jsonl")
    tc = parse_tc(a.tc)
    global MOVETIME
    MOVETIME = a.movetime
    if a.command == "play":
        if len(a.args) < 2 or len(a.args) % 2:
            raise SystemExit("play needs pairs of players")
        jobs = schedule([(x, y, 1) for x, y in zip(a.args[::2], a.args[1::2])], a.games)
    else:
        jobs = schedule(PLAN, a.games)
    run_jobs(jobs, tc, a.concurrency, log)
    print_table(load(log))


if __name__ == "__main__":
    main()
