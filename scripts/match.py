#!/usr/bin/env python3
"""Matches of Tarvik's strength levels against other engines, and the
calibration table of level -> rating.

    scripts/match.py calibrate [--tc 8+0.08] [--games N] [--concurrency 6] [--out DIR]
    scripts/match.py table DIR...           # the table again from saved results
    scripts/match.py play A B [C D ...] [--games N]   # pairings A-B, C-D, ... N games each
    scripts/match.py play tarvik:threads:4 tarvik:20 --movetime 100   # fixed time per move
    scripts/match.py play build/tarvik ../old/build/tarvik --games 800 --tc 10+0.1   # two builds
    scripts/match.py play tarvik:net tarvik:20 --games 2000 --sprt 0 10   # until a sequential test decides

`scripts/setup.sh match` installs the engines (Debian packages). Players:
"tarvik:L" (Skill Level L; "tarvik:elo:R" for UCI_LimitStrength with
UCI_Elo R; "tarvik:threads:N" for the full engine on N threads; "tarvik:net" for
the full engine with UseNetwork, "tarvik:net:FILE" with that network file; TARVIK
names the engine, default build/tarvik), the path of another UCI engine
such as another build (a name with a "/", played on one thread; "PATH:net" and
"PATH:net:FILE" switch its network on as above), and the
Debian engines gnuchess, toga2, ethereal (UCI) and fairymax, hoichess,
sjeng, phalanx (xboard). Games start from the short opening lines of
tarvik_lib.py, each played with both colours (beyond the list, its lines
again with two random moves added). A separate Tarvik process referees
every game: it lists the legal moves (perft 1) and the position (d), so
illegal moves, mate, stalemate, repetition, the fifty-move rule and bare
material are judged the same way for everyone.

Every finished game is appended to DIR/games.jsonl with the moves, the
result, the reason, and for Tarvik's moves its score and the material left;
scripts/fit_wdl.py fits the win/draw/loss model on those records.

The ratings are a maximum-likelihood fit of the whole pool (draws count
half), placed so that the anchors' published ratings are met on average:
Fairy-Max (as micro-Max 4.8) about 1940 and GNU Chess (5.60) about 2810.
After play, each pairing's score, Elo difference and their 95% errors.
"""
import argparse
import json
import math
import os
import random
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

from tarvik_lib import (Engine, EngineError, Referee, default_engine, expected_score,
                        game_end, head_to_head, load_games, material, opening_lines, points_of,
                        position_command, position_key, POINTS, sprt_bounds, sprt_llr)

TARVIK = default_engine()
GAMES_DIR = "/usr/games"
# Milliseconds per move instead of a clock (--movetime); UCI players only.
MOVETIME = 0

ANCHORS = {"fairymax": 1940, "gnuchess": 2810}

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


class Player:
    """An engine process; ends it with its protocol's quit."""

    def close(self):
        self.proc.close(timeout=2)

    def read(self, deadline):
        line = self.proc.read(deadline - time.monotonic())[1]
        if line is None:
            raise EngineError("hang", f"{self.name}: no move in time")
        return line


class Uci(Player):
    def __init__(self, name, argv, options):
        self.name = name
        self.proc = Engine(argv, name, cwd=tempfile.gettempdir())
        self.proc.handshake(options)

    def new_game(self):
        self.proc.send("ucinewgame")
        self.proc.isready()

    def think(self, opening, moves, clocks, inc, deadline):
        """Best move in coordinate notation and the last score (cp or mate
        as +-100000 minus moves, side to move's view), or None."""
        self.proc.send(position_command(moves))
        if MOVETIME:
            self.proc.send(f"go movetime {MOVETIME}")
        else:
            self.proc.send(f"go wtime {clocks[0]} btime {clocks[1]} winc {inc} binc {inc}")
        score = None
        while True:
            t = self.read(deadline).split()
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
        self.proc = Engine(argv, name, cwd=tempfile.gettempdir())
        self.proc.send("xboard")
        self.proc.send("protover 2")
        self.features = {}
        deadline = time.monotonic() + 3
        try:
            while self.features.get("done") != "1":
                line = self.read(deadline)
                if line.startswith("feature"):
                    for tok in line.split()[1:]:
                        if "=" in tok:
                            k, v = tok.split("=", 1)
                            self.features[k] = v
                            self.proc.send(f"accepted {k}")
        except EngineError as e:
            if e.kind != "hang":
                raise  # protocol 1 engines say nothing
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
            line = self.read(deadline)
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
                raise EngineError("protocol", f"{self.name}: {line}")


def make_player(player):
    """A player of its name; a name with a "/" is the path of another UCI
    engine (another build), played like tarvik:threads:1 (with ":net" or
    ":net:FILE" after the path, with its network)."""
    if player.startswith("tarvik") or "/" in player:
        parts = player.split(":")
        opts = {"Hash": 16, "Threads": 1}
        if "/" in player and not player.startswith("tarvik:net:"):
            path, net, rest = player.partition(":net")
            if net:
                opts["UseNetwork"] = "true"
                if rest.startswith(":"):
                    opts["NetworkFile"] = rest[1:]
            return Uci(player, [os.path.abspath(path)], opts)
        if len(parts) == 3 and parts[1] == "elo":
            opts.update({"UCI_LimitStrength": "true", "UCI_Elo": parts[2]})
        elif len(parts) == 3 and parts[1] == "threads":
            opts["Threads"] = parts[2]
        elif len(parts) >= 2 and parts[1] == "net":
            opts["UseNetwork"] = "true"
            if len(parts) > 2:
                opts["NetworkFile"] = ":".join(parts[2:])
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


def castle_text(move, fen):
    if move in ("O-O", "0-0"):
        return "e1g1" if fen.split()[1] == "w" else "e8g8"
    if move in ("O-O-O", "0-0-0"):
        return "e1c1" if fen.split()[1] == "w" else "e8c8"
    return move.lower() if len(move) == 5 else move


def play_game(white, black, opening, tc, log):
    """Plays one game; returns the record written to games.jsonl."""
    base, inc = tc
    players, referee = [], None
    moves = opening.split()
    clocks = [base, base]
    repetition = {}
    tarvik_scores = []  # (ply, score from White's view, material)
    adjudicate = [0, 0]
    result = reason = None
    started = False
    try:
        for name in (white, black):
            players.append(make_player(name))
        referee = Referee(TARVIK)
        for p in players:
            p.new_game()
        started = True
        while result is None:
            facts = referee.examine(position_command(moves))
            legal, fen = facts.legal, facts.fen
            key = position_key(fen)
            repetition[key] = repetition.get(key, 0) + 1
            end = game_end(facts, repetition[key], len(moves))
            if end:
                result, reason = end
                break
            us = len(moves) % 2
            p = players[us]
            t0 = time.monotonic()
            budget = MOVETIME if MOVETIME else clocks[us]
            try:
                move, score = p.think(opening, moves, clocks, inc, t0 + budget / 1000 + 5)
            except EngineError as e:
                if e.kind != "hang":
                    raise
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
        who = len(moves) % 2 if started else (0 if e.text.startswith(white) else 1)
        result, reason = ("0-1" if who == 0 else "1-0"), e.text
    finally:
        for p in players:
            p.close()
        if referee:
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
    weights = [games_per_weight * w for _, _, w in plan]
    openings = opening_lines((max(weights, default=0) + 1) // 2, TARVIK)
    jobs = []
    for (a, b, _), n in zip(plan, weights):
        for i in range(n):
            jobs.append((a, b, openings[i // 2]) if i % 2 == 0 else (b, a, openings[i // 2]))
    random.Random(1).shuffle(jobs)  # every pairing advances together
    return jobs


def parse_tc(text):
    b, i = text.split("+")
    return int(float(b) * 1000), int(float(i) * 1000)


def run_jobs(jobs, tc, concurrency, log, sprt=None):
    """Plays the jobs; sprt = (first player, second, elo0, elo1) ends the
    run, after the games under way, once the test accepts one side."""
    done, points = 0, []
    lo, hi = sprt_bounds()
    with ThreadPoolExecutor(concurrency) as ex:
        futs = [ex.submit(play_game, w, b, o, tc, log) for w, b, o in jobs]
        for f in as_completed(futs):
            if f.cancelled():
                continue
            rec = f.result()
            done += 1
            print(f"[{done}/{len(jobs)}] {rec['white']} - {rec['black']}: {rec['result']} "
                  f"({rec['reason']}, {rec['plies']} plies)", flush=True)
            if not sprt or rec["result"] not in POINTS:
                continue
            points += points_of([rec], sprt[0], sprt[1])
            llr = sprt_llr(points, sprt[2], sprt[3])
            if llr <= lo or llr >= hi:
                print(f"SPRT elo0 {sprt[2]} elo1 {sprt[3]}: LLR {llr:.2f} after {len(points)} games, "
                      f"{'elo1' if llr >= hi else 'elo0'} accepted", flush=True)
                sprt = None
                for other in futs:
                    other.cancel()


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
            e = expected_score(r[a] - r[b])
            grad[a] += sc - n * e
            grad[b] -= sc - n * e
            h = n * e * (1 - e) * k
            hess[a] += h
            hess[b] += h
        mean = sum(r.values()) / len(r)
        for p in players:
            grad[p] += 0.1 * (0.5 - expected_score(r[p] - mean))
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
                e = expected_score(r[a] - r[b])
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
        last = p.split(":")[-1]
        return (0, int(last) if last.isdigit() else 99, p) if p.startswith("tarvik") else (1, ratings[p][0], p)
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
                    if p.startswith("tarvik:") and p.count(":") == 1 and p.split(":")[1].isdigit())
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
    ap.add_argument("--sprt", nargs=2, type=float, metavar=("ELO0", "ELO1"),
                    help="play: a sequential test of the first pairing, elo0 against elo1 "
                         "(alpha = beta = 0.05); --games is then the most it plays")
    a = ap.parse_args()
    if a.command == "table":
        games = []
        for d in a.args or [a.out]:
            games += load_games(os.path.join(d, "games.jsonl") if os.path.isdir(d) else d)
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
    sprt = (a.args[0], a.args[1], *a.sprt) if a.sprt and a.command == "play" else None
    run_jobs(jobs, tc, a.concurrency, log, sprt)
    games = load_games(log)
    print_table(games)
    if a.command == "play":
        print("\nhead to head (first player's view):")
        for x, y in sorted({(x, y) for x, y in zip(a.args[::2], a.args[1::2]) if x != y}):
            print(f"  {x} - {y}: {head_to_head(points_of(games, x, y))}")


if __name__ == "__main__":
    main()
