#!/usr/bin/env python3
"""Stress run of the engine over its UCI pipe.

Hundreds of searches with random go forms, random interleavings of stop,
ponderhit, isready, ucinewgame and setoption, thread-count changes, position
commands with long move lists, quit during a search, and self-play games at a
very fast clock. Reports lost or extra bestmoves, hangs (timeouts), crashes
and sanitizer reports, illegal best or ponder moves and time losses; exits 1
when any was seen.

Legal moves come from a second engine process ("perft 1" lists them), which
plays the same position commands, so both sides agree on what a move list
means.

    scripts/stress.py --duration 120                  # CI
    scripts/stress.py --duration 1800 --seed 7        # long run
    scripts/stress.py --engine build-tsan/tarvik --oracle build/tarvik --slow 10
"""
import argparse
import os
import random
import re
import subprocess
import sys
import time

import tarvik_lib
from tarvik_lib import ROOT, Referee, default_engine, position_command

# Every failure is an EngineError whose kind is one of those counted below.
Failure = tarvik_lib.EngineError

FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
    "8/8/8/5N2/8/p7/8/2NK3k w - - 0 1",
    "8/8/1P6/5pr1/8/4R3/7k/2K5 w - - 0 1",
    "6k1/6p1/6Pp/ppp5/3pn2P/1P3K2/1PP2P2/3N4 b - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",          # stalemate: no legal move
    "6rk/5Qpp/8/8/8/8/8/6K1 b - - 0 1",          # mated: no legal move
    "k7/8/1K6/8/8/8/8/7R w - - 0 1",             # mate in a few
    "8/8/8/8/8/4k3/4P3/4K3 w - - 0 1",           # tablebase material
    "8/8/3k4/8/8/8/2KR4/8 b - - 0 1",
]


SANITIZER = re.compile(r"(ERROR: AddressSanitizer|WARNING: ThreadSanitizer|runtime error:|"
                       r"ERROR: LeakSanitizer|SUMMARY: \w+Sanitizer)")


class Engine(tarvik_lib.Engine):
    """The engine under test: keeps its standard error for sanitizer
    reports, the last commands sent, and every best move read."""

    def __init__(self, path, name):
        super().__init__([path], name, cwd=ROOT, keep_stderr=True)
        self.sent = []
        self.best = []  # best-move lines read and not yet claimed by a search

    def sanitizer_report(self):
        lines = list(self.stderr)
        start = next((i for i, l in enumerate(lines) if SANITIZER.search(l)), None)
        return None if start is None else "\n".join(lines[max(0, start - 2):start + 40])

    def check_alive(self):
        rep = self.sanitizer_report()
        if rep:
            raise Failure("crash", f"{self.name}: sanitizer report:\n{rep}")
        if self.proc.poll() is not None:
            time.sleep(0.2)
            raise Failure("crash", f"{self.name} exited with status {self.proc.returncode}\n"
                          + "\n".join(list(self.stderr)[-30:]))

    def send(self, line):
        self.check_alive()
        self.sent.append(line)
        del self.sent[:-60]
        try:
            super().send(line)
        except Failure:
            self.check_alive()
            raise

    def read(self, timeout):
        """Next output line, or None when the timeout passed."""
        try:
            t, line = super().read(timeout)
        except Failure:
            self.check_alive()
            raise
        if line is None:
            self.check_alive()
            return None, None
        for word in ("readyok", "uciok", "bestmove"):
            if word in line and not line.startswith(word):
                raise Failure("protocol", f"{self.name}: answer inside another line: {line}")
        if line.startswith("bestmove"):
            self.best.append((t, line))
        return t, line

    def wait_for(self, pred, timeout, what):
        """Reads until pred(line); returns (time, line, lines before it)."""
        lines, t = self.read_until(pred, timeout, what)
        return t, lines[-1], lines[:-1]

    def close(self, timeout=10):
        if not super().close(timeout):
            raise Failure("hang", f"{self.name}: did not exit after quit")
        rep = self.sanitizer_report()
        if rep:
            raise Failure("crash", f"{self.name}: sanitizer report:\n{rep}")
        if self.proc.returncode != 0:
            raise Failure("crash", f"{self.name} exit status {self.proc.returncode}\n"
                          + "\n".join(list(self.stderr)[-30:]))


class Stress:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.oracle = Referee([args.oracle or args.engine], cwd=ROOT)
        self.engine = None
        self.threads = 1
        self.counts = {"searches": 0, "games": 0, "restarts": 0, "commands": 0}
        self.failures = []
        self.walks = []

    # ---- engine life ----
    def start(self):
        self.engine = Engine(self.args.engine, "engine")
        self.threads = 1
        self.engine.send("uci")
        self.engine.wait_for(lambda l: l == "uciok", 20 * self.args.slow, "uciok")
        self.engine.send("setoption name Hash value %d" % self.args.hash)
        self.set_threads(self.rng.randint(*self.args.threads))
        if self.rng.random() < 0.3 and os.path.isdir(self.args.tb):
            self.engine.send("setoption name TabrixPath value " + self.args.tb)
        self.ready()

    def restart(self):
        try:
            self.engine.close()
        finally:
            self.engine = None
        self.counts["restarts"] += 1
        self.start()

    def ready(self, timeout=None):
        self.engine.send("isready")
        t0 = time.monotonic()
        self.engine.wait_for(lambda l: l == "readyok", timeout or 20 * self.args.slow, "readyok")
        return time.monotonic() - t0

    def set_threads(self, n):
        self.engine.send("setoption name Threads value %d" % n)
        self.threads = n

    # ---- positions ----
    def random_walk(self, plies):
        fen = None if self.rng.random() < 0.7 else self.rng.choice(FENS[:5])
        moves = []
        for _ in range(plies):
            legal = self.oracle.legal(position_command(moves, fen))
            if not legal:
                break
            moves.append(self.rng.choice(legal))
        return fen, moves

    def random_position(self):
        r = self.rng.random()
        if r < 0.35:
            return self.rng.choice(FENS), []
        if r < 0.6 or not self.walks:
            if len(self.walks) < 12:
                self.walks.append(self.random_walk(self.rng.randint(20, 320)))
                return self.walks[-1]
        fen, moves = self.rng.choice(self.walks)
        return fen, moves[:self.rng.randint(0, len(moves))]

    def send_position(self, fen, moves):
        """Sends the position, now and then with a bad move text after the
        list (which ends it); returns the command without it."""
        cmd = position_command(moves, fen)
        bad = ""
        if self.rng.random() < 0.05:
            bad = self.rng.choice([" e9e5", " zz", " a1a1", " 0000"])
            if not moves:
                bad = " moves" + bad
        self.engine.send(cmd + bad)
        return cmd

    # ---- checks ----
    def check_bestmove(self, line, pos_cmd, searchmoves=None):
        parts = line.split()
        if len(parts) < 2 or parts[0] != "bestmove":
            raise Failure("protocol", "malformed best-move line: " + line)
        best = parts[1]
        legal = self.oracle.legal(pos_cmd)
        allowed = [m for m in legal if searchmoves is None or m in searchmoves]
        if best == "(none)":
            if allowed:
                raise Failure("illegal", f"bestmove (none) with legal moves after: {pos_cmd}")
            return best
        if best not in allowed:
            raise Failure("illegal", f"bestmove {best} not legal"
                          f"{' among searchmoves' if searchmoves else ''} after: {pos_cmd}")
        if len(parts) >= 4 and parts[2] == "ponder":
            after = pos_cmd + (" " if " moves " in pos_cmd else " moves ") + best
            if parts[3] not in self.oracle.legal(after):
                raise Failure("illegal", f"ponder move {parts[3]} not legal after: {after}")
        return best

    def await_bestmove(self, timeout, what):
        """The next best-move line. Without one in time, an engine that still
        answers isready has lost the best move; one that does not hangs."""
        e = self.engine
        if not e.best:
            try:
                e.wait_for(lambda l: l.startswith("bestmove"), timeout, what)
            except Failure as f:
                if f.kind != "hang":
                    raise
                e.send("isready")
                try:
                    e.wait_for(lambda l: l == "readyok", 3 * self.args.slow, "readyok")
                except Failure:
                    raise Failure("hang", f"no {what} within {timeout:.1f}s, no readyok either")
                if not e.best:
                    raise Failure("lost", f"no {what} within {timeout:.1f}s (isready answered)")
        return e.best.pop(0)

    def sync(self):
        """Every search has had its best move: after readyok none may follow."""
        self.ready()
        time.sleep(0.01)
        while True:
            _, line = self.engine.read(0)
            if line is None:
                break
        if self.engine.best:
            raise Failure("protocol", "best move without a search: " + self.engine.best[0][1])

    # ---- scenarios ----
    def maybe_interleave(self, during_search):
        """Random commands that must not disturb a search."""
        for _ in range(self.rng.randint(0, 3)):
            r = self.rng.random()
            if r < 0.35:
                d = self.ready(timeout=5 * self.args.slow)
                if during_search and d > 2 * self.args.slow:
                    raise Failure("hang", f"isready during a search took {d:.1f}s")
            elif r < 0.55:
                self.engine.send(self.rng.choice([
                    "setoption name MultiPV value %d" % self.rng.randint(1, 4),
                    "setoption name Contempt value %d" % self.rng.randint(-100, 100),
                    "setoption name Threads value %d" % self.rng.randint(*self.args.threads),
                    "setoption name Hash value %d" % self.rng.choice([1, 2, 8, self.args.hash]),
                    "setoption name Clear Hash",
                    "setoption name Ponder value true",
                    "setoption name Skill Level value %d" % self.rng.choice([0, 7, 14, 20]),
                    "setoption name UCI_ShowWDL value %s" % self.rng.choice(["true", "false"]),
                ]))
            elif r < 0.7:
                self.engine.send("ucinewgame")
            elif r < 0.85:
                fen, moves = self.random_position()
                self.engine.send(position_command(moves, fen))
            else:
                self.engine.send(self.rng.choice(["d", "eval", "uci", "stop", "ponderhit"]))
                if self.engine.sent[-1] == "uci":
                    self.engine.wait_for(lambda l: l == "uciok", 5 * self.args.slow, "uciok")
            self.counts["commands"] += 1
            time.sleep(self.rng.random() * 0.05)

    def go_limited(self):
        """A go that ends by itself: depth, nodes, movetime, mate or clock."""
        fen, moves = self.random_position()
        if self.rng.random() < 0.3:
            self.maybe_interleave(False)
        pos = self.send_position(fen, moves)
        slow = self.args.slow
        searchmoves = None
        form = self.rng.choice(["depth", "nodes", "movetime", "clock", "mate", "searchmoves"])
        if form == "depth":
            go, limit = "go depth %d" % self.rng.randint(1, 9), 30
        elif form == "nodes":
            go, limit = "go nodes %d" % self.rng.randint(1, 300000), 30
        elif form == "movetime":
            mt = self.rng.randint(1, 300)
            go, limit = "go movetime %d" % mt, mt / 1000 + 5
        elif form == "mate":
            go, limit = "go mate %d movetime 300" % self.rng.randint(1, 4), 5
        elif form == "searchmoves":
            legal = self.oracle.legal(pos)
            searchmoves = self.rng.sample(legal, min(len(legal), self.rng.randint(1, 4)))
            extra = [" zz9"] if self.rng.random() < 0.2 else []
            go = "go depth %d searchmoves %s" % (self.rng.randint(1, 7), " ".join(searchmoves + extra))
            limit = 30
        else:
            t = self.rng.randint(50, 3000)
            o = self.rng.randint(50, 3000)
            inc = self.rng.choice([0, 0, 10, 50])
            mtg = self.rng.choice(["", "", " movestogo %d" % self.rng.randint(1, 40)])
            go = "go wtime %d btime %d winc %d binc %d%s" % (t, o, inc, inc, mtg)
            limit = None
        t0 = time.monotonic()
        self.engine.send(go)
        if self.rng.random() < 0.3:
            self.maybe_interleave(True)
        if limit is None:
            black = self.side_to_move(pos) == "b"
            mine = o if black else t
            t1, line = self.await_bestmove(mine / 1000 + 5 * slow, "bestmove for: " + go)
            used = (t1 - t0) * 1000
            if used > mine + self.args.time_margin:
                raise Failure("time", f"used {used:.0f} ms of {mine} ms: {go} after {pos}")
        else:
            _, line = self.await_bestmove(limit * slow, "bestmove for: " + go)
        self.check_bestmove(line, pos, searchmoves)
        self.counts["searches"] += 1

    def side_to_move(self, pos_cmd):
        return self.oracle.examine(pos_cmd).fen.split()[1]

    def go_stopped(self):
        """go infinite or go ponder, ended by stop, ponderhit or quit."""
        fen, moves = self.random_position()
        pos = self.send_position(fen, moves)
        ponder = self.rng.random() < 0.5
        t = self.rng.randint(100, 2000)
        go = "go ponder wtime %d btime %d" % (t, t) if ponder else "go infinite"
        self.engine.send(go)
        time.sleep(self.rng.choice([0, 0, 0.001, 0.01, 0.05, 0.2]))
        self.maybe_interleave(True)
        end = self.rng.random()
        slow = self.args.slow
        if end < 0.12:
            # quit during the search: the best move comes first, then exit 0.
            self.engine.send("quit")
            _, line = self.await_bestmove(5 * slow, "bestmove after quit")
            self.check_bestmove(line, pos)
            try:
                self.engine.proc.wait(10 * slow)
            except subprocess.TimeoutExpired:
                raise Failure("hang", "engine did not exit after quit during a search")
            self.engine.close()
            self.engine = None
            self.counts["restarts"] += 1
            self.counts["searches"] += 1
            self.start()
            return
        if ponder and end < 0.6:
            self.engine.send("ponderhit")
            if self.rng.random() < 0.2:
                self.engine.send("stop")
            _, line = self.await_bestmove(t / 1000 + 5 * slow, "bestmove after ponderhit")
        else:
            self.engine.send("stop")
            if self.rng.random() < 0.2:
                self.engine.send(self.rng.choice(["stop", "ponderhit", "isready"]))
            _, line = self.await_bestmove(3 * slow, "bestmove after stop")
        self.check_bestmove(line, pos)
        self.counts["searches"] += 1

    def rapid(self):
        """Back-to-back searches with stops racing their start and end."""
        fen, moves = self.random_position()
        pos = self.send_position(fen, moves)
        n = self.rng.randint(3, 15)
        for _ in range(n):
            go = self.rng.choice(["go movetime 1", "go infinite", "go depth 1", "go nodes 1",
                                  "go ponder movetime 5", "go ponder depth 2"])
            self.engine.send(go)
            # Only stop ends an infinite search; a ponder search also ends
            # by ponderhit, a limited one by itself.
            r = self.rng.random()
            if "infinite" in go or r < 0.4:
                self.engine.send("stop")
            elif "ponder" in go or r < 0.7:
                self.engine.send("ponderhit")
        for i in range(n):
            _, line = self.await_bestmove(5 * self.args.slow, f"bestmove {i + 1} of {n} rapid searches")
            self.check_bestmove(line, pos)
        self.counts["searches"] += n

    def thread_change(self):
        self.set_threads(self.rng.randint(*self.args.threads))
        if self.rng.random() < 0.5:
            self.engine.send("setoption name Hash value %d" % self.rng.choice([1, 4, self.args.hash]))
        self.ready()
        self.counts["commands"] += 1

    def selfplay(self):
        """One game at a very fast clock; the script keeps both clocks."""
        self.engine.send("ucinewgame")
        fen = None if self.rng.random() < 0.7 else self.rng.choice(FENS[:8])
        # The time plan may spend the "Minimum Thinking Time" (20 ms by
        # default) less 10 ms whatever the clock shows, so an increment
        # below it drains the clock until the game is lost on time.
        base = self.rng.choice([300, 1000, 2000])
        inc = self.rng.choice([20, 30, 50])
        clock = [base, base]
        moves = []
        side = 0 if fen is None or fen.split()[1] == "w" else 1
        for _ in range(self.args.max_plies):
            pos = position_command(moves, fen)
            self.engine.send(pos)
            go = "go wtime %d btime %d winc %d binc %d" % (clock[0], clock[1], inc, inc)
            t0 = time.monotonic()
            self.engine.send(go)
            t1, line = self.await_bestmove(clock[side] / 1000 + 5 * self.args.slow,
                                           "bestmove in self-play")
            used = (t1 - t0) * 1000
            if used > clock[side] + self.args.time_margin:
                raise Failure("time", f"lost on time: used {used:.0f} ms of {clock[side]} ms "
                              f"after {pos}")
            best = self.check_bestmove(line, pos)
            self.counts["searches"] += 1
            if best == "(none)":
                break
            # Within --time-margin a clock can be overdrawn; it stays at 0.
            clock[side] = int(max(clock[side] - used, 0) + inc)
            moves.append(best)
            side ^= 1
        self.counts["games"] += 1

    def run(self):
        deadline = time.monotonic() + self.args.duration
        self.start()
        scenarios = [(self.go_limited, 40), (self.go_stopped, 25), (self.rapid, 8),
                     (self.thread_change, 7), (self.selfplay, 4)]
        funcs = [f for f, _ in scenarios]
        weights = [w for _, w in scenarios]
        while time.monotonic() < deadline:
            f = self.rng.choices(funcs, weights)[0]
            try:
                f()
                self.sync()
            except Failure as e:
                self.record(e)
                if len(self.failures) >= 10:
                    break
                self.recover()
        try:
            if self.engine:
                self.engine.close()
            oracle = self.oracle.engine
            if not oracle.close() or oracle.returncode != 0:
                raise Failure("crash", f"oracle: exit status {oracle.returncode} after quit")
        except Failure as e:
            self.record(e)

    def record(self, e):
        sent = "\n    ".join(self.engine.sent[-25:]) if self.engine else ""
        self.failures.append((e.kind, e.text, sent))
        print(f"FAILURE [{e.kind}] {e.text}\n  last commands:\n    {sent}", file=sys.stderr, flush=True)

    def recover(self):
        if self.engine:
            try:
                self.engine.proc.kill()
                self.engine.proc.wait()
            except OSError:
                pass
        self.engine = None
        self.start()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=default_engine())
    ap.add_argument("--oracle", help="engine used to list legal moves (default: --engine)")
    ap.add_argument("--duration", type=float, default=120, help="seconds (default 120)")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--threads", default="1-8", help="range of Threads values, e.g. 4-8")
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--slow", type=float, default=1.0, help="scale of every timeout (sanitizer builds)")
    ap.add_argument("--time-margin", type=float, default=0.0,
                    help="ms a search may exceed its clock before it counts as lost on time")
    ap.add_argument("--max-plies", type=int, default=160, help="length cap of a self-play game")
    ap.add_argument("--tb", default=os.path.join(os.path.dirname(ROOT), "shared", "tb"))
    args = ap.parse_args()
    lo, _, hi = args.threads.partition("-")
    args.threads = (int(lo), int(hi or lo))
    if args.seed is None:
        args.seed = random.randrange(1 << 30)
    print(f"stress: seed {args.seed}, {args.duration:.0f} s, threads {lo}-{hi or lo}, "
          f"engine {args.engine}", flush=True)
    s = Stress(args)
    t0 = time.monotonic()
    try:
        s.run()
    except Failure as e:
        s.record(e)
    c = s.counts
    kinds = {}
    for k, _, _ in s.failures:
        kinds[k] = kinds.get(k, 0) + 1
    print(f"stress: {time.monotonic() - t0:.0f} s, {c['searches']} searches, {c['games']} games, "
          f"{c['commands']} interleaved commands, {c['restarts']} restarts")
    for k in ["lost", "protocol", "illegal", "hang", "crash", "time"]:
        print(f"  {k:9s} {kinds.get(k, 0)}")
    print(f"stress: {c['searches']} passed, {len(s.failures)} failed")
    sys.exit(1 if s.failures else 0)


if __name__ == "__main__":
    main()
