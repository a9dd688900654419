#!/usr/bin/env python3
"""Fits the win/draw/loss model of UCI_ShowWDL on the engine's own games.

    scripts/fit_wdl.py DIR/games.jsonl... [--player tarvik:20] [--all-games]

The games are those scripts/match.py writes, by default only the player's
games against itself. Every move it made with a score gives one sample: the score in centipawns from the mover's
view, the material left (pawns 1, minor pieces 3, rooks 5, queens 9, both
sides) and the game's result for the mover. Mate scores are left out.

Model, as the engine computes it (src/search/wdl.cpp), with x = material / 78:
    win  = 1 / (1 + exp((a - s) / b))
    loss = 1 / (1 + exp((a + s) / b))
    draw = 1 - win - loss
    a = a0 + a1 x + a2 x^2,  b = b0 + b1 x + b2 x^2
fitted by maximum likelihood. Prints the constants and a summary of the data
with the model's prediction beside what was observed.
"""
import argparse
import json
import math


def samples(paths, player, all_games):
    out = []
    games = 0
    for path in paths:
        with open(path) as f:
            for line in f:
                g = json.loads(line)
                if player not in (g["white"], g["black"]) or g["result"] is None:
                    continue
                # Against other engines the result says as much about the
                # opponent as about the score; self-play is the default.
                if not all_games and g["white"] != g["black"]:
                    continue
                games += 1
                white_score = {"1-0": 1, "0-1": -1, "1/2-1/2": 0}[g["result"]]
                for ply, score_white, mat, name in g["tarvik"]:
                    if name != player or abs(score_white) >= 20000:
                        continue
                    mover = 1 if ply % 2 == 0 else -1
                    out.append((score_white * mover, mat, white_score * mover))
    return games, out


def bins(data):
    """(score rounded to 5 cp, clamped to +-1500; material) -> [W, D, L]."""
    b = {}
    for s, m, r in data:
        key = (max(-1500, min(1500, 5 * round(s / 5))), m)
        b.setdefault(key, [0, 0, 0])[1 - r] += 1
    return b


def sigmoid(z):
    if z >= 0:
        return 1 / (1 + math.exp(-z))
    e = math.exp(z)
    return e / (1 + e)


def model(p, s, m):
    x = min(max(m, 0), 78) / 78
    a = max(p[0] + (p[1] + p[2] * x) * x, 0.0)
    b = max(p[3] + (p[4] + p[5] * x) * x, 1.0)
    w = sigmoid((s - a) / b)
    l = sigmoid((-s - a) / b)
    return w, 1 - w - l, l, a, b, x


def loglik_grad(p, data):
    ll = 0.0
    g = [0.0] * 6
    eps = 1e-12
    for (s, m), (nw, nd, nl) in data.items():
        w, d, l, a, b, x = model(p, s, m)
        d = max(d, eps)
        u, v = (s - a) / b, (-s - a) / b
        dw = w * (1 - w)
        dl = l * (1 - l)
        dw_da, dw_db = -dw / b, -dw * u / b
        dl_da, dl_db = -dl / b, -dl * v / b
        ll += nw * math.log(max(w, eps)) + nd * math.log(d) + nl * math.log(max(l, eps))
        ga = nw / max(w, eps) * dw_da + nl / max(l, eps) * dl_da - nd / d * (dw_da + dl_da)
        gb = nw / max(w, eps) * dw_db + nl / max(l, eps) * dl_db - nd / d * (dw_db + dl_db)
        for k in range(3):
            g[k] += ga * x ** k
            g[3 + k] += gb * x ** k
    return ll, g


def fit(data, steps=3000):
    p = [150.0, 0.0, 0.0, 80.0, 0.0, 0.0]
    m1 = [0.0] * 6
    m2 = [0.0] * 6
    lr, beta1, beta2 = 2.0, 0.9, 0.999
    n = sum(sum(v) for v in data.values())
    ll = 0.0
    for t in range(1, steps + 1):
        ll, g = loglik_grad(p, data)
        for k in range(6):
            gk = -g[k] / n
            m1[k] = beta1 * m1[k] + (1 - beta1) * gk
            m2[k] = beta2 * m2[k] + (1 - beta2) * gk * gk
            mh = m1[k] / (1 - beta1 ** t)
            vh = m2[k] / (1 - beta2 ** t)
            p[k] -= lr * mh / (math.sqrt(vh) + 1e-9)
    return p, ll / n


def summary(data, p):
    print("\n| material | score (cp) | samples | observed W/D/L % | model W/D/L % |")
    print("|---|---|---|---|---|")
    mats = [(0, 20), (21, 45), (46, 78)]
    scores = [(-1500, -301), (-300, -101), (-100, -26), (-25, 25), (26, 100), (101, 300), (301, 1500)]
    for lo_m, hi_m in mats:
        for lo_s, hi_s in scores:
            tot = [0, 0, 0]
            pred = [0.0, 0.0, 0.0]
            for (s, m), c in data.items():
                if lo_m <= m <= hi_m and lo_s <= s <= hi_s:
                    w, d, l, *_ = model(p, s, m)
                    n = sum(c)
                    for k in range(3):
                        tot[k] += c[k]
                    pred[0] += n * w
                    pred[1] += n * d
                    pred[2] += n * l
            n = sum(tot)
            if n == 0:
                continue
            obs = "/".join(f"{100 * t / n:.0f}" for t in tot)
            mod = "/".join(f"{100 * q / n:.0f}" for q in pred)
            print(f"| {lo_m}-{hi_m} | {lo_s} to {hi_s} | {n} | {obs} | {mod} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("games", nargs="+")
    ap.add_argument("--all-games", action="store_true", help="also games against other players")
    ap.add_argument("--player", default="tarvik:20")
    ap.add_argument("--steps", type=int, default=3000)
    a = ap.parse_args()
    games, data = samples(a.games, a.player, a.all_games)
    if not data:
        raise SystemExit("no samples")
    b = bins(data)
    res = [0, 0, 0]
    for _, _, r in data:
        res[1 - r] += 1
    print(f"{games} games, {len(data)} scored moves of {a.player}; "
          f"mover won {res[0]}, drew {res[1]}, lost {res[2]}")
    p, ll = fit(b, a.steps)
    print(f"mean log-likelihood per move {ll:.4f}")
    print(f"static constexpr double A[3] = {{{p[0]:.1f}, {p[1]:.1f}, {p[2]:.1f}}};")
    print(f"static constexpr double B[3] = {{{p[3]:.1f}, {p[4]:.1f}, {p[5]:.1f}}};")
    for m in (10, 30, 50, 78):
        w, d, l, aa, bb, _ = model(p, 0, m)
        w1, d1, l1, *_ = model(p, 100, m)
        print(f"material {m}: a {aa:.0f} b {bb:.0f}; score 0 -> {1000 * w:.0f}/{1000 * d:.0f}/{1000 * l:.0f}, "
              f"+100 -> {1000 * w1:.0f}/{1000 * d1:.0f}/{1000 * l1:.0f}")
    summary(b, p)


if __name__ == "__main__":
    main()
