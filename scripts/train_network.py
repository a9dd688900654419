#!/usr/bin/env python3
"""Trains Tarvik's evaluation network on training files (.tvd) and exports
the quantised network file the engine loads.

The network: 768 piece-square inputs seen by each side, a first layer of
HIDDEN per side (shared weights), clipped to [0, 1], the side to move's half
first, one output of BUCKETS chosen by the number of pieces on the board. Its output times SCALE is the evaluation in the engine's
internal units; the trainer fits sigmoid(output) to

    (1 - WEIGHT) * sigmoid(score / SCALE) + WEIGHT * result

with score the search's score and result the game's result (1 win, 0.5
draw, 0 loss), both from the side to move's view.

  train_network.py train DATA.tvd... --out DIR [--epochs N] [--export FILE]
  train_network.py export CHECKPOINT FILE
  train_network.py eval NETFILE FEN      the exported file's value, White's view
  train_network.py loss NETFILE DATA.tvd...   its mean loss, weights as floats

Needs PyTorch and numpy (make setup installs them: scripts/setup.sh train).
"""
import argparse
import os
import struct
import sys
import time

import numpy as np

INPUTS = 768
HIDDEN = 256
BUCKETS = 8  # one output for each four pieces: 2-5, 6-9, ..., 30-32
QA, QB = 255, 1024
VERSION = 2
ACTIVATION = 1  # clipped ReLU
MAGIC = b"TVKN"
HEADER = 44
# Far from the engine's mate scores; records with a larger score are left out.
SCORE_LIMIT = 10000
# Weight bounds that keep the engine's 16-bit first-layer sums and 32-bit
# output sums from overflowing after quantisation (32 pieces at most; 512
# clipped values of at most 255 times output weights of at most 2028).
FT_CLIP = 1.98
OUT_CLIP = 1.98

RECORD = np.dtype([("occ", "<u8"), ("codes", "u1", 16), ("score", "<i2"), ("move", "<u2"),
                   ("flags", "u1"), ("rule50", "u1"), ("fullmove", "<u2")])
assert RECORD.itemsize == 32


def load_records(paths):
    parts = []
    for p in paths:
        size = os.path.getsize(p)
        if size % 32:
            sys.exit(f"{p}: {size} bytes is not a whole number of 32-byte records")
        parts.append(np.fromfile(p, dtype=RECORD))
    return np.concatenate(parts) if len(parts) > 1 else parts[0]


def bucket_of(pieces):
    return np.clip((np.asarray(pieces) - 2) // 4, 0, BUCKETS - 1)


def features(rec):
    """Feature indices of a batch of records, for the side to move's view
    and the other, with the offsets of each record's list in them."""
    n = len(rec)
    bits = np.unpackbits(np.ascontiguousarray(rec["occ"]).view(np.uint8).reshape(n, 8), axis=1, bitorder="little")
    rows, squares = np.nonzero(bits)  # row-major: squares increase within a record
    counts = bits.sum(axis=1, dtype=np.int64)
    starts = np.zeros(n, dtype=np.int64)
    np.cumsum(counts[:-1], out=starts[1:])
    k = np.arange(len(rows)) - np.repeat(starts, counts)
    if len(k) and k.max() >= 32:
        raise ValueError("a record with more than 32 pieces")
    codes = rec["codes"]
    nibbles = np.empty((n, 32), dtype=np.uint8)
    nibbles[:, 0::2] = codes & 15
    nibbles[:, 1::2] = codes >> 4
    code = nibbles[rows, k].astype(np.int64)
    piece = code & 7
    if (piece == 7).any():
        raise ValueError("a record with an unknown piece code")
    piece[piece == 6] = 3  # a rook that can still castle is a rook
    colour = code >> 3
    white_view = (colour * 6 + piece) * 64 + squares
    black_view = ((colour ^ 1) * 6 + piece) * 64 + (squares ^ 56)
    black_to_move = (rec["flags"] & 1).astype(bool)[rows]
    us = np.where(black_to_move, black_view, white_view)
    them = np.where(black_to_move, white_view, black_view)
    return us, them, starts


def targets(rec, scale, weight):
    black = (rec["flags"] & 1).astype(np.float32)
    result = ((rec["flags"] >> 1) & 3).astype(np.float32) / 2  # White's view
    result = np.where(black == 1, 1 - result, result)
    score = rec["score"].astype(np.float32)
    return (1 - weight) / (1 + np.exp(-score / scale)) + weight * result


def build_model(torch):
    class Net(torch.nn.Module):
        def __init__(self):
            super().__init__()
            self.ft = torch.nn.EmbeddingBag(INPUTS, HIDDEN, mode="sum")
            self.ft_bias = torch.nn.Parameter(torch.zeros(HIDDEN))
            self.out = torch.nn.Linear(2 * HIDDEN, BUCKETS)
            with torch.no_grad():
                self.ft.weight.normal_(0, 0.1)
                self.out.weight.normal_(0, 0.05)
                self.out.bias.zero_()

        def forward(self, us, them, offsets):
            # Both views in one call: the second half of the bags are "them".
            n = len(offsets)
            both = self.ft(torch.cat([us, them]), torch.cat([offsets, offsets + len(us)]))
            both = both + self.ft_bias
            h = torch.clamp(torch.cat([both[:n], both[n:]], dim=1), 0, 1)
            pieces = torch.diff(offsets, append=torch.tensor([len(us)]))
            bucket = torch.clamp(torch.div(pieces - 2, 4, rounding_mode="floor"), 0, BUCKETS - 1)
            return self.out(h).gather(1, bucket.unsqueeze(1)).squeeze(1)

        def clip(self):
            with torch.no_grad():
                self.ft.weight.clamp_(-FT_CLIP, FT_CLIP)
                self.ft_bias.clamp_(-FT_CLIP, FT_CLIP)
                self.out.weight.clamp_(-OUT_CLIP, OUT_CLIP)

    return Net()


def batch_tensors(torch, rec, scale, weight):
    us, them, offsets = features(rec)
    return (torch.from_numpy(us), torch.from_numpy(them), torch.from_numpy(offsets),
            torch.from_numpy(targets(rec, scale, weight)))


def mean_loss(torch, model, rec, args):
    total, n = 0.0, 0
    with torch.no_grad():
        for i in range(0, len(rec), args.batch):
            us, them, off, t = batch_tensors(torch, rec[i:i + args.batch], args.scale, args.weight)
            p = torch.sigmoid(model(us, them, off))
            total += float(((p - t) ** 2).sum())
            n += len(t)
    return total / max(n, 1)


def train(args):
    import torch
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads or os.cpu_count())
    rec = load_records(args.data)
    rec = rec[np.abs(rec["score"].astype(np.int32)) < SCORE_LIMIT]
    # The files hold whole games in order: the last games are the validation
    # split, so no game is on both sides of it.
    n_val = max(1, int(len(rec) * args.val_fraction))
    train_rec, val_rec = rec[:-n_val], rec[-n_val:]
    print(f"positions: {len(train_rec)} training, {len(val_rec)} validation", flush=True)
    model = build_model(torch)
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.StepLR(opt, step_size=max(1, args.epochs // 3), gamma=0.3)
    start_epoch = 0
    if args.resume:
        ck = torch.load(args.resume)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        sched.load_state_dict(ck["sched"])
        start_epoch = ck["epoch"]
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    print(f"epoch 0 validation loss {mean_loss(torch, model, val_rec, args):.6f}", flush=True)
    for epoch in range(start_epoch, args.epochs):
        t0 = time.time()
        order = rng.permutation(len(train_rec))
        total, n = 0.0, 0
        for i in range(0, len(order), args.batch):
            us, them, off, t = batch_tensors(torch, train_rec[order[i:i + args.batch]], args.scale,
                                             args.weight)
            p = torch.sigmoid(model(us, them, off))
            loss = ((p - t) ** 2).mean()
            opt.zero_grad()
            loss.backward()
            opt.step()
            model.clip()
            total += float(loss) * len(t)
            n += len(t)
        sched.step()
        dt = time.time() - t0
        val = mean_loss(torch, model, val_rec, args)
        print(f"epoch {epoch + 1} training loss {total / n:.6f} validation loss {val:.6f} "
              f"{dt:.1f} s {n / dt:.0f} positions/s", flush=True)
        ck = os.path.join(args.out, f"epoch{epoch + 1}.pt")
        torch.save({"model": model.state_dict(), "opt": opt.state_dict(),
                    "sched": sched.state_dict(), "epoch": epoch + 1, "scale": args.scale}, ck)
    if args.export:
        export(model.state_dict(), args.scale, args.export)


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def quantise(state):
    ft_w = np.round(state["ft.weight"].numpy() * QA).astype("<i2")      # [INPUTS][HIDDEN]
    ft_b = np.round(state["ft_bias"].numpy() * QA).astype("<i2")
    out_w = np.round(state["out.weight"].numpy().reshape(BUCKETS, 2 * HIDDEN) * QB).astype("<i2")
    out_b = np.round(state["out.bias"].numpy().astype(np.float64) * QA * QB).astype("<i4")
    return ft_w, ft_b, out_w, out_b


def export(state, scale, path):
    ft_w, ft_b, out_w, out_b = quantise(state)
    payload = ft_w.tobytes() + ft_b.tobytes() + out_w.tobytes() + out_b.tobytes()
    header = MAGIC + struct.pack("<10I", VERSION, INPUTS, HIDDEN, BUCKETS, ACTIVATION, QA, QB,
                                 int(scale), len(payload), fnv1a(payload))
    assert len(header) == HEADER
    with open(path, "wb") as f:
        f.write(header + payload)
    print(f"exported {path}: {len(header) + len(payload)} bytes", flush=True)


def export_checkpoint(args):
    import torch
    ck = torch.load(args.checkpoint)
    export(ck["model"], ck["scale"], args.file)


def read_network(path):
    data = open(path, "rb").read()
    if data[:4] != MAGIC:
        sys.exit(f"{path}: not a Tarvik network file")
    h = struct.unpack("<10I", data[4:HEADER])
    if h[:7] != (VERSION, INPUTS, HIDDEN, BUCKETS, ACTIVATION, QA, QB):
        sys.exit(f"{path}: another format or architecture")
    p = data[HEADER:]
    if len(p) != h[8] or fnv1a(p) != h[9]:
        sys.exit(f"{path}: truncated or damaged")
    o = 0
    ft_w = np.frombuffer(p, "<i2", INPUTS * HIDDEN, o).reshape(INPUTS, HIDDEN).astype(np.int64)
    o += INPUTS * HIDDEN * 2
    ft_b = np.frombuffer(p, "<i2", HIDDEN, o).astype(np.int64)
    o += HIDDEN * 2
    out_w = np.frombuffer(p, "<i2", BUCKETS * 2 * HIDDEN, o).reshape(BUCKETS, 2 * HIDDEN).astype(np.int64)
    o += BUCKETS * 4 * HIDDEN
    out_b = np.frombuffer(p, "<i4", BUCKETS, o).astype(np.int64)
    return ft_w, ft_b, out_w, out_b, h[7]


def fen_features(fen):
    board, side = fen.split()[:2]
    white, black = [], []
    for r, row in enumerate(board.split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
                continue
            sq = (7 - r) * 8 + f
            piece = "pnbrqk".index(ch.lower())
            colour = 1 if ch.islower() else 0
            white.append((colour * 6 + piece) * 64 + sq)
            black.append(((colour ^ 1) * 6 + piece) * 64 + (sq ^ 56))
            f += 1
    return (black, white) if side == "b" else (white, black)


def integer_eval(args):
    """The exported file's value of a position as the engine computes it,
    from White's view as the engine's eval prints it."""
    ft_w, ft_b, out_w, out_b, scale = read_network(args.file)
    us, them = fen_features(args.fen)
    b = int(bucket_of(len(us)))
    total = int(out_b[b])
    for half, idx in enumerate((us, them)):
        acc = ft_b + ft_w[idx].sum(axis=0)
        total += int((np.clip(acc, 0, QA) * out_w[b, half * HIDDEN:(half + 1) * HIDDEN]).sum())
    v = total * scale
    # Division truncating towards zero, as the engine's.
    v = abs(v) // (QA * QB) * (1 if v >= 0 else -1)
    print(-v if args.fen.split()[1] == "b" else v)


def file_loss(args):
    """The mean loss of an exported file over whole data files, with its
    weights as floats (tarvik-train loss computes the same)."""
    ft_w, ft_b, out_w, out_b, scale = read_network(args.file)
    rec = load_records(args.data)
    rec = rec[np.abs(rec["score"].astype(np.int32)) < SCORE_LIMIT]
    w1, b1 = ft_w.astype(np.float64) / QA, ft_b.astype(np.float64) / QA
    w2, b2 = out_w.astype(np.float64) / QB, out_b / (QA * QB)
    total = 0.0
    for i in range(0, len(rec), 4096):
        part = rec[i:i + 4096]
        us, them, starts = features(part)
        h = [np.clip(np.add.reduceat(w1[idx], starts, axis=0) + b1, 0, 1) for idx in (us, them)]
        b = bucket_of(np.diff(starts, append=len(us)))
        out = (h[0] * w2[b, :HIDDEN]).sum(1) + (h[1] * w2[b, HIDDEN:]).sum(1) + b2[b]
        total += float(((1 / (1 + np.exp(-out)) - targets(part, scale, args.weight)) ** 2).sum())
    print(f"loss {total / len(rec):.7f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    t = sub.add_parser("train")
    t.add_argument("data", nargs="+")
    t.add_argument("--out", required=True, help="folder of the checkpoints")
    t.add_argument("--export", help="network file written at the end")
    t.add_argument("--epochs", type=int, default=10)
    t.add_argument("--batch", type=int, default=16384)
    t.add_argument("--lr", type=float, default=1e-3)
    t.add_argument("--scale", type=float, default=450,
                   help="internal units per unit of output (the sigmoid's scale)")
    t.add_argument("--weight", type=float, default=0.25, help="weight of the game result")
    t.add_argument("--val-fraction", type=float, default=0.02)
    t.add_argument("--threads", type=int, default=0, help="default: every core")
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--resume", help="checkpoint to go on from")
    e = sub.add_parser("export")
    e.add_argument("checkpoint")
    e.add_argument("file")
    v = sub.add_parser("eval")
    v.add_argument("file")
    v.add_argument("fen")
    lo = sub.add_parser("loss")
    lo.add_argument("file")
    lo.add_argument("data", nargs="+")
    lo.add_argument("--weight", type=float, default=0.25)
    args = ap.parse_args()
    {"train": train, "export": export_checkpoint, "eval": integer_eval, "loss": file_loss}[args.cmd](args)


if __name__ == "__main__":
    main()
