"""The script library: what the referee reads from the engine, the game-end
rules, the opening lines, the engine process's timing and ending, and the
Elo arithmetic. Needs the engine (TARVIK, else build/tarvik).

    python3 -m unittest tests/test_tarvik_lib.py
"""
import math
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import tarvik_lib as lib  # noqa: E402


class RefereeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(lib.default_engine(), os.X_OK):
            raise RuntimeError(f"no engine at {lib.default_engine()} (make build first)")
        cls.referee = lib.Referee()

    @classmethod
    def tearDownClass(cls):
        cls.referee.close()

    def end_of(self, fen, times_seen=1, plies=0):
        facts = self.referee.examine(lib.position_command(fen=fen))
        return lib.game_end(facts, times_seen, plies)

    def test_facts_of_positions(self):
        # (position, legal move count, legal moves among them, in check, FEN's first fields)
        start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
        cases = [
            (lib.position_command(), 20, ["g1f3", "e2e4"], False, start),
            (lib.position_command(["g1f3", "g8f6", "f3g1", "f6g8"]), 20, [], False, start),
            (lib.position_command(["e2e4", "f7f6", "d2d4", "g7g5", "d1h5"]), 0, [], True, None),
            (lib.position_command(["e2e4", "d7d5", "f1b5"]), 5, ["c7c6", "b8d7"], True, None),
            # Promotions are listed with their piece.
            (lib.position_command(fen="4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"), 9, ["b7b8q", "b7b8n"],
             False, "4k3/1P6/8/8/8/8/8/4K3 w - -"),
            (lib.position_command(["e2e4"], "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"), 5, ["e8d7"], False,
             "4k3/8/8/8/4P3/8/8/4K3 b - -"),
        ]
        for position, count, moves, check, fen in cases:
            with self.subTest(position=position):
                facts = self.referee.examine(position)
                self.assertEqual(len(set(facts.legal)), count)
                self.assertEqual(len(facts.legal), count)
                for move in moves:
                    self.assertIn(move, facts.legal)
                self.assertEqual(facts.in_check, check)
                if fen:
                    self.assertEqual(lib.position_key(facts.fen), fen)

    def test_game_end(self):
        cases = [
            ("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 1, 0, ("0-1", "mate")),
            ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 1, 0, ("1-0", "mate")),
            ("R5k1/5pp1/7p/8/8/8/8/6K1 b - - 0 1", 1, 0, None),
            ("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1, 0, ("1/2-1/2", "stalemate")),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - 99 80", 1, 0, None),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - 100 80", 1, 0, ("1/2-1/2", "fifty moves")),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 2, 0, None),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 3, 0, ("1/2-1/2", "repetition")),
            ("4k3/8/8/8/8/8/4N3/4K3 w - - 0 1", 1, 0, ("1/2-1/2", "material")),
            ("4k3/8/8/8/8/8/3NN3/4K3 w - - 0 1", 1, 0, None),
            ("4k3/8/8/8/8/8/4b3/4K3 w - - 0 1", 1, 0, ("1/2-1/2", "material")),
            ("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 1, lib.MAX_PLIES, ("1/2-1/2", "move limit")),
        ]
        for fen, seen, plies, want in cases:
            with self.subTest(fen=fen, seen=seen):
                self.assertEqual(self.end_of(fen, seen, plies), want)

    def test_opening_lines(self):
        n = len(lib.OPENINGS)
        lines = lib.opening_lines(n + 6)
        self.assertEqual(lines[:n], lib.OPENINGS)
        self.assertEqual(lines, lib.opening_lines(n + 6))  # the same every run
        self.assertEqual(len(set(lines)), n + 6)
        for i, line in enumerate(lines):
            moves = line.split()
            with self.subTest(line=line):
                if i >= n:
                    self.assertEqual(moves[:-2], lib.OPENINGS[i % n].split())
                for k in range(len(moves)):
                    self.assertIn(moves[k], self.referee.legal(lib.position_command(moves[:k])))
        self.assertEqual(lib.opening_lines(3), lib.OPENINGS[:3])


class EngineTest(unittest.TestCase):
    def test_line_keeps_its_arrival_time(self):
        # The line comes 0.1 s after the start while the script is busy for
        # 0.6 s: its time must be the arrival, not the moment it is read.
        begin = time.monotonic()
        e = lib.Engine(["sh", "-c", "sleep 0.1; echo bestmove e2e4; sleep 5"], "timed")
        time.sleep(0.6)
        lines, t = e.read_until("bestmove", 5)
        self.assertEqual(lines, ["bestmove e2e4"])
        self.assertLess(t - begin, 0.45)
        self.assertFalse(e.close(timeout=0.2))  # sleeping, it ignores quit

    def test_go_times_the_best_move(self):
        e = lib.Engine(["sh", "-c", "read go; echo info depth 1; sleep 0.2; echo bestmove e2e4; "
                                    "read quit"], "timed")
        time.sleep(0.3)  # the engine's start is not counted
        lines, took = e.go("go depth 1", 5)
        self.assertEqual(lines, ["info depth 1", "bestmove e2e4"])
        self.assertGreaterEqual(took, 0.2)
        self.assertLess(took, 0.5)
        self.assertTrue(e.close())
        self.assertEqual(e.returncode, 0)

    def test_misbehaving_engines(self):
        # (command, answer awaited, kind of failure)
        cases = [
            (["sh", "-c", "echo id name x; exit 3"], "uciok", "crash"),
            (["sh", "-c", "echo info string thinking; exec sleep 5"], "uciok", "hang"),
            # "uciok" inside another word is no answer.
            (["sh", "-c", "echo xuciok; exec sleep 5"], "uciok", "hang"),
        ]
        for command, word, kind in cases:
            with self.subTest(command=command):
                e = lib.Engine(command, "fake")
                with self.assertRaises(lib.EngineError) as caught:
                    e.read_until(word, 0.5)
                self.assertEqual(caught.exception.kind, kind)
                e.close(timeout=0.2)

    def test_close(self):
        # (command, ends by itself, exit code)
        cases = [
            ("sh -c 'read line; exit 0'", True, 0),  # on "quit"
            (["cat"], True, 0),  # only when its input closes
            (["sh", "-c", "exec sleep 30"], False, -9),  # killed
        ]
        for command, by_itself, code in cases:
            with self.subTest(command=command):
                e = lib.Engine(command, "fake")
                self.assertEqual(e.close(timeout=1), by_itself)
                self.assertEqual(e.returncode, code)

    def test_missing_program(self):
        with self.assertRaises(lib.EngineError) as caught:
            lib.Engine(["./no-such-engine"], "missing")
        self.assertEqual(caught.exception.kind, "crash")


class EloTest(unittest.TestCase):
    def test_elo_and_expected_score_are_inverse(self):
        for diff in (-800, -191, 0, 35, 400):
            self.assertAlmostEqual(lib.elo(lib.expected_score(diff)), diff, places=6)
        self.assertAlmostEqual(lib.expected_score(400), 10 / 11)
        self.assertAlmostEqual(lib.elo(0.75), 400 * math.log10(3))

    def test_head_to_head(self):
        h = lib.head_to_head([1, 1, 0.5, 0, 1, 0.5, 1, 0])
        self.assertEqual((h.games, h.wins, h.draws, h.losses), (8, 4, 2, 2))
        self.assertAlmostEqual(h.score, 0.625)
        # Variance of the results about their mean, per game.
        var = (4 * 0.375 ** 2 + 2 * 0.125 ** 2 + 2 * 0.625 ** 2) / 8
        self.assertAlmostEqual(h.error, 1.96 * math.sqrt(var / 8))
        lo, hi = h.elo_range
        self.assertAlmostEqual(lo, lib.elo(0.625 - h.error))
        self.assertLess(lo, h.elo)
        self.assertLess(h.elo, hi)
        self.assertIn("8 games, +4 =2 -2, score 62.5%", str(h))
        even = lib.head_to_head([1, 0] * 10)
        self.assertAlmostEqual(even.elo, 0, places=6)
        self.assertAlmostEqual(-even.elo_range[0], even.elo_range[1])
        self.assertEqual(lib.head_to_head([]).games, 0)

    def test_points_of(self):
        games = [
            {"white": "a", "black": "b", "result": "1-0"},
            {"white": "b", "black": "a", "result": "1-0"},
            {"white": "b", "black": "a", "result": "1/2-1/2"},
            {"white": "a", "black": "c", "result": "0-1"},
            {"white": "a", "black": "a", "result": "1-0"},  # self-play: no score
            {"white": "a", "black": "b", "result": None},  # unfinished
        ]
        self.assertEqual(lib.points_of(games, "a", "b"), [1.0, 0.0, 0.5])
        self.assertEqual(lib.points_of(games, "b", "a"), [0.0, 1.0, 0.5])
        self.assertEqual(lib.points_of(games, "a"), [1.0, 0.0, 0.5, 0.0])

    def test_sprt(self):
        lo, hi = lib.sprt_bounds()
        self.assertAlmostEqual(hi, math.log(19))
        self.assertAlmostEqual(lo, -hi)
        # A player that scores what elo1 predicts drifts towards elo1, one
        # that scores elo0's share towards elo0, faster the more games.
        s1 = lib.expected_score(50)
        strong = [1] * round(400 * s1) + [0] * (400 - round(400 * s1))
        weak = [1, 0] * 200
        self.assertGreater(lib.sprt_llr(strong, 0, 50), hi)
        self.assertLess(lib.sprt_llr(weak, 0, 50), lo)
        self.assertGreater(lib.sprt_llr(strong * 2, 0, 50), lib.sprt_llr(strong, 0, 50))
        # Halfway between the hypotheses nothing is learnt either way.
        s_mid = lib.expected_score(25)
        mid = [1] * 1000 + [0] * round(1000 * (1 - s_mid) / s_mid)
        self.assertAlmostEqual(lib.sprt_llr(mid, 0, 50), 0, delta=0.3)
        self.assertEqual(lib.sprt_llr([], 0, 50), 0)
        self.assertTrue(lo < lib.sprt_llr([1, 1], 0, 50) < hi)
        self.assertLess(lib.sprt_llr([0.5] * 100, 0, 50), lo)
        self.assertGreater(lib.sprt_llr([1] * 30, 0, 50), hi)


if __name__ == "__main__":
    unittest.main()
