"""What the scripts that drive engines share: the engine process and its UCI
handshake, the referee that knows the rules, the opening lines, and the Elo
difference of a score with its error.

The referee is a Tarvik process of its own: "perft 1" lists the legal moves
and "d" shows the position, so no script needs chess code of its own.
"""
import json
import math
import os
import queue
import random
import re
import shlex
import subprocess
import threading
import time
from collections import deque, namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def default_engine():
    """TARVIK, else the default build. Absolute, since some scripts start
    their engines in another folder."""
    return os.path.abspath(os.environ.get("TARVIK", os.path.join(ROOT, "build", "tarvik")))


class EngineError(Exception):
    """An engine that misbehaved. kind is "crash" (it exited or closed its
    pipe), "hang" (no answer in time), or what a caller raises it with."""

    def __init__(self, kind, text):
        super().__init__(text)
        self.kind = kind
        self.text = text


class Engine:
    """An engine process read line by line. A reader thread stamps each line
    with the moment it arrived, so a clock kept from these moments does not
    depend on what the script was busy with meanwhile.

    command is an argument list, or a string split as a shell would split it
    (e.g. "scripts/wine-run.sh build-windows/tarvik.exe")."""

    def __init__(self, command, name, cwd=None, keep_stderr=False):
        self.name = name
        argv = shlex.split(command) if isinstance(command, str) else list(command)
        try:
            self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE if keep_stderr else subprocess.DEVNULL,
                                         cwd=cwd)
        except OSError as e:
            raise EngineError("crash", f"{name}: cannot start {argv[:1]}: {e}")
        self.lines = queue.Queue()
        self.ended = False
        self.stderr = deque(maxlen=400)  # the last lines, with keep_stderr
        self.readers = [threading.Thread(target=self._read_out, daemon=True)]
        if keep_stderr:
            self.readers.append(threading.Thread(target=self._read_err, daemon=True))
        for reader in self.readers:
            reader.start()

    def _read_out(self):
        for raw in self.proc.stdout:
            self.lines.put((time.monotonic(), raw.decode(errors="replace").rstrip("\r\n")))
        self.lines.put((time.monotonic(), None))

    def _read_err(self):
        for raw in self.proc.stderr:
            self.stderr.append(raw.decode(errors="replace").rstrip("\r\n"))

    def send(self, text):
        try:
            self.proc.stdin.write((text + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise EngineError("crash", f"{self.name}: cannot write (exit code {self.proc.poll()})")

    def read(self, timeout):
        """The next line and when it arrived, or (None, None) when none came
        within timeout seconds. Raises at the end of the output."""
        if self.ended:
            raise EngineError("crash", self._exited())
        try:
            t, line = self.lines.get(timeout=max(timeout, 0))
        except queue.Empty:
            return None, None
        if line is None:
            self.ended = True
            raise EngineError("crash", self._exited())
        return t, line

    def _exited(self):
        try:
            code = self.proc.wait(timeout=1)
        except subprocess.TimeoutExpired:
            code = None
        return f"{self.name}: output closed (exit code {code})"

    def read_until(self, pred, timeout, what=None):
        """Lines up to and including the first that pred accepts (a callable,
        or a word the line must begin with), and when that one arrived."""
        if isinstance(pred, str):
            word = pred
            pred = lambda line: line.split()[:1] == [word]
        deadline = time.monotonic() + timeout
        got = []
        while True:
            t, line = self.read(deadline - time.monotonic())
            if line is None:
                raise EngineError("hang", f"{self.name}: no {what or 'answer'} within {timeout:.1f}s")
            got.append(line)
            if pred(line):
                return got, t

    def handshake(self, options=(), timeout=30):
        """uci, the options (name, value pairs or a dict), isready."""
        self.send("uci")
        self.read_until("uciok", timeout, "uciok")
        for name, value in (options.items() if isinstance(options, dict) else options):
            self.set_option(name, value)
        self.isready(timeout)

    def set_option(self, name, value):
        self.send(f"setoption name {name} value {value}")

    def isready(self, timeout=30):
        """Seconds from isready to readyok."""
        start = time.monotonic()
        self.send("isready")
        _, t = self.read_until("readyok", timeout, "readyok")
        return t - start if t > start else 0.0

    def go(self, command, timeout):
        """Sends a go command: its lines up to bestmove, and the seconds from
        sending it to the best move's arrival."""
        start = time.monotonic()
        self.send(command)
        lines, t = self.read_until("bestmove", timeout, "bestmove")
        return lines, t - start

    def close(self, timeout=5):
        """Ends the engine: quit, then its input closed (some engines end
        only so), then killed after timeout seconds. True when it ended by
        itself; its exit code is in returncode."""
        if self.proc.poll() is None:
            try:
                self.send("quit")
            except EngineError:
                pass
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=timeout)
            ended = True
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            ended = False
        # A helper the engine started may hold its output open (Wine's
        # server does): the pipes are closed only when the readers are done.
        for reader in self.readers:
            reader.join(timeout=0.1)
        for pipe in (self.proc.stdout, self.proc.stderr):
            if pipe and not any(r.is_alive() for r in self.readers):
                pipe.close()
        return ended

    @property
    def returncode(self):
        return self.proc.returncode


def position_command(moves=(), fen=None):
    base = "position startpos" if fen is None else "position fen " + fen
    return base + (" moves " + " ".join(moves) if moves else "")


Facts = namedtuple("Facts", "legal fen in_check")

PERFT_LINE = re.compile(r"([a-h][1-8][a-h][1-8][qrbn]?): 1")


class Referee:
    """Legal moves and the facts of positions, from an engine process."""

    def __init__(self, command=None, cwd=None, timeout=60):
        self.engine = Engine(command or default_engine(), "referee", cwd)
        self.engine.handshake(timeout=timeout)
        self.timeout = timeout
        self.cache = {}

    def examine(self, position):
        """Facts of a position command: its legal moves (a list), its FEN and
        whether the side to move is in check."""
        if position in self.cache:
            return self.cache[position]
        e = self.engine
        for command in (position, "perft 1", "d", "isready"):
            e.send(command)
        lines, _ = e.read_until("readyok", self.timeout, "readyok (referee)")
        legal = [m.group(1) for m in map(PERFT_LINE.fullmatch, lines) if m]
        fen = next((l[5:] for l in lines if l.startswith("Fen: ")), None)
        checkers = next((l[9:] for l in lines if l.startswith("Checkers:")), None)
        if fen is None or checkers is None:
            raise EngineError("protocol", f"referee: no position shown for: {position}")
        if len(self.cache) > 20000:
            self.cache.clear()
        facts = self.cache[position] = Facts(legal, fen, checkers.strip() != "")
        return facts

    def legal(self, position):
        return self.examine(position).legal

    def close(self):
        self.engine.close()


def position_key(fen):
    """What makes two positions the same for repetition: placement, side,
    castling and en passant."""
    return " ".join(fen.split()[:4])


def bare_material(fen):
    """Neither side can mate: kings alone, or one minor piece with them."""
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in "kK"]
    return not pieces or (len(pieces) == 1 and pieces[0] in "nNbB")


def material(fen):
    """Material of both sides: pawns 1, minor pieces 3, rooks 5, queens 9."""
    values = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9}
    return sum(values.get(c.lower(), 0) for c in fen.split()[0])


MAX_PLIES = 400


def game_end(facts, times_seen, plies):
    """(result, reason) when the game ends in this position, else None.
    times_seen counts this position's occurrences, this one included."""
    fields = facts.fen.split()
    if not facts.legal:
        if not facts.in_check:
            return "1/2-1/2", "stalemate"
        return ("0-1" if fields[1] == "w" else "1-0"), "mate"
    if times_seen >= 3:
        return "1/2-1/2", "repetition"
    if int(fields[4]) >= 100:
        return "1/2-1/2", "fifty moves"
    if bare_material(facts.fen):
        return "1/2-1/2", "material"
    if plies >= MAX_PLIES:
        return "1/2-1/2", "move limit"
    return None


# Short, common opening lines; each is meant for two games, colours swapped.
OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6 f1b5", "e2e4 e7e5 g1f3 b8c6 f1c4", "e2e4 c7c5 g1f3 d7d6 d2d4",
    "e2e4 c7c5 b1c3 b8c6", "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5",
    "e2e4 d7d6 d2d4 g8f6 b1c3", "e2e4 g7g6 d2d4 f8g7", "d2d4 d7d5 c2c4 e7e6",
    "d2d4 d7d5 c2c4 c7c6", "d2d4 g8f6 c2c4 g7g6 b1c3", "d2d4 g8f6 c2c4 e7e6 g1f3",
    "d2d4 g8f6 c2c4 c7c5 d4d5", "d2d4 f7f5 g2g3", "c2c4 e7e5 b1c3", "c2c4 c7c5 g1f3",
    "g1f3 d7d5 g2g3", "g1f3 g8f6 c2c4 e7e6", "e2e4 e7e5 f2f4", "e2e4 d7d5 e4d5 d8d5",
    "d2d4 d7d5 g1f3 g8f6 c1f4", "e2e4 c7c5 c2c3", "b2b3 e7e5 c1b2", "e2e4 g8f6 e4e5 f6d5",
]


def opening_lines(count, referee_command=None, extra_plies=2):
    """count opening lines: the list once through, then its lines again,
    each with extra_plies random legal moves (seeded by its number, so runs
    repeat), so that no two pairs of games start alike. Only a count beyond
    the list starts a referee (of referee_command, default the engine)."""
    lines = [OPENINGS[i % len(OPENINGS)] for i in range(count)]
    if count <= len(OPENINGS):
        return lines
    referee = Referee(referee_command)
    try:
        for i in range(len(OPENINGS), count):
            line, rng = lines[i].split(), random.Random(i)
            for _ in range(extra_plies):
                legal = referee.legal(position_command(line))
                if not legal:
                    break
                line.append(rng.choice(sorted(legal)))
            lines[i] = " ".join(line)
    finally:
        referee.close()
    return lines


def elo(score):
    """Elo difference that gives this expected score (clamped off 0 and 1)."""
    s = min(max(score, 1e-6), 1 - 1e-6)
    return -400 * math.log10(1 / s - 1)


def expected_score(diff):
    """Expected score of a player diff Elo above the other."""
    return 1 / (1 + 10 ** (-diff / 400))


class HeadToHead(namedtuple("HeadToHead", "games wins draws losses score error")):
    """One player's results against another. error is the 95% half-width of
    the mean score, from the per-game variance of the results."""

    @property
    def elo(self):
        return elo(self.score)

    @property
    def elo_range(self):
        return elo(self.score - self.error), elo(self.score + self.error)

    def __str__(self):
        lo, hi = self.elo_range
        return (f"{self.games} games, +{self.wins} ={self.draws} -{self.losses}, "
                f"score {100 * self.score:.1f}% +- {100 * self.error:.1f}%, "
                f"Elo {self.elo:+.0f} (95%: {lo:+.0f} to {hi:+.0f})")


def head_to_head(points):
    """points: one player's score in each game (1, 0.5 or 0)."""
    n = len(points)
    wins, draws = points.count(1), points.count(0.5)
    score = sum(points) / n if n else 0.5
    variance = sum((p - score) ** 2 for p in points) / n if n else 0.0
    error = 1.96 * math.sqrt(variance / n) if n else 0.0
    return HeadToHead(n, wins, draws, n - wins - draws, score, error)


def sprt_llr(points, elo0, elo1):
    """Log-likelihood ratio of "elo1" against "elo0" for one player's game
    points (1, 0.5, 0), in the normal approximation of the mean score with
    the observed per-game variance (Elo on the logistic scale). One win and
    one loss are added as a prior, so that a short run of equal results
    (all wins, all draws) does not decide at once."""
    if not points:
        return 0.0
    points = list(points) + [1, 0]
    n = len(points)
    m = sum(points) / n
    var = sum((p - m) ** 2 for p in points) / n
    s0, s1 = expected_score(elo0), expected_score(elo1)
    return n * (s1 - s0) * (2 * m - s0 - s1) / (2 * var)


def sprt_bounds(alpha=0.05, beta=0.05):
    """The LLR below which elo0 is accepted and above which elo1 is."""
    return math.log(beta / (1 - alpha)), math.log((1 - beta) / alpha)


POINTS = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}


def points_of(games, player, opponent=None):
    """player's score in each finished game (records with white, black and
    result) against opponent, or against anyone else."""
    out = []
    for g in games:
        if g["result"] not in POINTS or g["white"] == g["black"]:
            continue
        for side, other in ((g["white"], g["black"]), (g["black"], g["white"])):
            if side == player and opponent in (None, other):
                white = POINTS[g["result"]]
                out.append(white if side == g["white"] else 1 - white)
    return out


def load_games(path):
    """The records of a games.jsonl file."""
    with open(path) as f:
        return [json.loads(l) for l in f if l.strip()]
