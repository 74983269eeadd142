#!/usr/bin/env python3
"""Trains the learned ear and writes its weights and the parity fixture.

    nice python3 tools/train-ear.py --data DIR [--minutes 25] [--seed 1] [--cache DIR]
                                    [--weights src/tracker/ear/ear-weights.bin]
                                    [--fixture tests/tracker/data/ear-fixture.bin]

DIR/index.csv lists the clips (name,rate,source,family,program,split); DIR/NAME.wav is mono audio and
DIR/NAME.notes.csv its notes (onset_s,offset_s,note, the onset at the audible start). Clips whose
split is "valid" are held out of training and scored after every epoch. The features are those of
tools/ear_features.py, the same numbers the tracker library computes; the network is the one in
src/tracker/EarNetwork. Runs on the CPU with two threads, every random choice seeded.
"""
import argparse
import csv
import hashlib
import math
import multiprocessing
import os
import random
import struct
import subprocess
import sys
import time
import wave

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ear_features as F  # noqa: E402

LOWEST_NOTE = 28
NUM_NOTES = 70
HARMONIC_OFFSETS = (-36, 0, 36, 57, 72, 84, 93)
NOTE_HIDDEN = 8
MIX_HIDDEN = 64
RECURRENT = 64
OUTPUTS = 2 + NUM_NOTES
MAGIC = 0x5241454C
VERSION = 1

# Labels: a hop's onset target covers attacks up to this old at its newest sample; its note is the
# one sounding this long before it, so the network is never asked to name a note from nothing.
ONSET_SPAN = 0.012
NOTE_LAG = 0.002
CROP_HOPS = 300


def read_wav(path):
    with wave.open(path, "rb") as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        raw = w.readframes(w.getnframes())
    if width == 2:
        x = np.frombuffer(raw, dtype="<i2").astype(np.float32) / 32768.0
    elif width == 3:
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        x = ((b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)) << 8 >> 8).astype(np.float32) / 8388608.0
    elif width == 4:
        x = np.frombuffer(raw, dtype="<i4").astype(np.float32) / 2147483648.0
    else:
        raise ValueError(f"{path}: {width}-byte samples")
    return x.reshape(-1, channels)[:, 0].copy(), rate


def read_notes(path):
    notes = []
    with open(path) as f:
        for row in csv.DictReader(f):
            notes.append((float(row["onset_s"]), float(row["offset_s"]), int(row["note"])))
    return sorted(notes)


def list_clips(data):
    index = os.path.join(data, "index.csv")
    clips = []
    if os.path.exists(index):
        with open(index) as f:
            for row in csv.DictReader(f):
                clips.append((row["name"], row.get("family", ""), row.get("split", "train"), ".notes.csv"))
    else:  # an evaluation-style folder (set.csv, NAME.truth.csv), for smoke runs only
        with open(os.path.join(data, "set.csv")) as f:
            for i, row in enumerate(csv.DictReader(f)):
                clips.append((row["name"], row.get("family", ""), "valid" if i % 5 == 0 else "train", ".truth.csv"))
    return clips


def labels(notes, hops):
    """Per hop: onset target (0/1) and class (0 = no note, 1 + i = note LOWEST_NOTE + i, -100 = ignore)."""
    t = (np.arange(hops) + 1) * F.HOP / F.RATE - 1.0 / F.RATE
    onset = np.zeros(hops, dtype=np.float32)
    cls = np.zeros(hops, dtype=np.int64)
    latest = np.full(hops, -1.0)
    for on, off, note in notes:
        age = t - on
        onset[(age >= 0) & (age < ONSET_SPAN)] = 1.0
        ts = t - NOTE_LAG
        inside = (ts >= on) & (ts < off) & (on > latest)
        label = note - LOWEST_NOTE + 1 if LOWEST_NOTE <= note < LOWEST_NOTE + NUM_NOTES else -100
        cls[inside] = label
        latest[inside] = on
    return onset, cls


def cache_path(cache, wav):
    key = hashlib.sha1(f"{os.path.abspath(wav)}:{os.path.getmtime(wav)}:{os.path.getsize(wav)}".encode()).hexdigest()
    return os.path.join(cache, key + ".npz")


def tool_features(tool, data, cache, names):
    """Features of the clips not yet cached, computed by the tracker library's own front end."""
    todo = [n for n in names if not os.path.exists(cache_path(cache, os.path.join(data, n + ".wav")))]
    per_hop = 3 * F.NUM_BINS + 3
    for first in range(0, len(todo), 16):
        group = todo[first:first + 16]
        args = [tool]
        for n in group:
            args += [os.path.join(data, n + ".wav"), os.path.join(cache, n + ".f32")]
        subprocess.run(args, check=True)
        for n in group:
            raw = np.fromfile(os.path.join(cache, n + ".f32"), dtype="<f4").reshape(-1, per_hop)
            os.remove(os.path.join(cache, n + ".f32"))
            spectra = raw[:, :3 * F.NUM_BINS].reshape(-1, 3, F.NUM_BINS).astype(np.float16)
            np.savez(cache_path(cache, os.path.join(data, n + ".wav")), spectra=spectra, levels=raw[:, 3 * F.NUM_BINS:])


def load_clip(data, cache, name, suffix):
    wav = os.path.join(data, name + ".wav")
    cached = cache_path(cache, wav)
    if os.path.exists(cached):
        z = np.load(cached)
        spectra, levels = z["spectra"], z["levels"]
    else:
        x, rate = read_wav(wav)
        spectra, levels = F.clip_features(x, rate)
        # Half precision keeps an hour of features in a few GB; the network trains on it as float32.
        spectra = spectra.astype(np.float16)
        np.savez(cached, spectra=spectra, levels=levels)
    notes = read_notes(os.path.join(data, name + suffix))
    onset, cls = labels(notes, len(spectra))
    return spectra.reshape(len(spectra), -1), levels, onset, cls


def gather_index():
    idx = np.zeros((NUM_NOTES, 3 * len(HARMONIC_OFFSETS) * 3), dtype=np.int64)
    outside = 3 * F.NUM_BINS
    for p in range(NUM_NOTES):
        centre = (LOWEST_NOTE + p - F.LOWEST_BIN_NOTE) * F.BINS_PER_SEMITONE
        j = 0
        for w in range(3):
            for h in HARMONIC_OFFSETS:
                for o in (-1, 0, 1):
                    b = centre + h + o
                    idx[p, j] = w * F.NUM_BINS + b if 0 <= b < F.NUM_BINS else outside
                    j += 1
    return torch.from_numpy(idx)


class Ear(nn.Module):
    def __init__(self):
        super().__init__()
        self.register_buffer("index", gather_index())
        self.note = nn.Linear(self.index.shape[1] // 3, NOTE_HIDDEN)
        self.mix = nn.Linear(NUM_NOTES * NOTE_HIDDEN + 3, MIX_HIDDEN)
        self.gru = nn.GRU(MIX_HIDDEN, RECURRENT, batch_first=True)
        self.out = nn.Linear(RECURRENT, OUTPUTS)
        # Each note's own evidence straight to its logit: one weight per hidden value, shared by all
        # notes, and a bias per note.
        self.direct = nn.Linear(NOTE_HIDDEN, 1, bias=False)
        self.direct_bias = nn.Parameter(torch.zeros(NUM_NOTES))

    def per_note(self, spectra):
        """The note layer over views of the spectra (one per window and harmonic), each harmonic's
        value the largest of its bin and the two beside it; the inputs are ordered as the tracker's."""
        n = spectra.shape[0]
        left = -min(HARMONIC_OFFSETS) + 1
        centre0 = (LOWEST_NOTE - F.LOWEST_BIN_NOTE) * F.BINS_PER_SEMITONE
        right = max(0, centre0 + 3 * (NUM_NOTES - 1) + max(HARMONIC_OFFSETS) + 2 - F.NUM_BINS)
        x = nn.functional.pad(spectra.reshape(n, 3, F.NUM_BINS), (left, right), value=-1.0)
        parts = []
        for w in range(3):
            for h in HARMONIC_OFFSETS:
                start = left + centre0 + h - 1
                parts.append(x[:, w, start:start + 3 * NUM_NOTES].reshape(n, NUM_NOTES, 3).amax(dim=2))
        stacked = torch.stack(parts, dim=2)
        return torch.relu(self.note(stacked)).reshape(n, -1)

    def forward(self, spectra, levels, state=None):
        b, t, _ = spectra.shape
        per_note = self.per_note(spectra.reshape(b * t, -1)).reshape(b, t, -1)
        mixed = torch.relu(self.mix(torch.cat([per_note, levels], dim=2)))
        y, state = self.gru(mixed, state)
        direct = self.direct(per_note.reshape(b, t, NUM_NOTES, NOTE_HIDDEN))[..., 0] + self.direct_bias
        out = self.out(y)
        return torch.cat([out[..., :2], out[..., 2:] + direct], dim=2), state

    def per_note_gathered(self, spectra):
        """The same by gathering, as the tracker computes it (checks per_note)."""
        b, t, _ = spectra.shape
        padded = torch.cat([spectra, -torch.ones(b, t, 1)], dim=2)
        stacked = padded[:, :, self.index].reshape(b, t, NUM_NOTES, -1, 3).amax(dim=4)
        return torch.relu(self.note(stacked)).reshape(b, t, -1)


def write_weights(model, path):
    g = model.gru
    tensors = [
        model.note.weight.T, model.note.bias[None, :],
        model.mix.weight.T, model.mix.bias[None, :],
        g.weight_ih_l0.T, g.weight_hh_l0.T, g.bias_ih_l0[None, :], g.bias_hh_l0[None, :],
        model.out.weight.T, model.out.bias[None, :],
        model.direct.weight.T, model.direct_bias[None, :],
    ]
    with open(path, "wb") as f:
        f.write(struct.pack("<III", MAGIC, VERSION, len(tensors)))
        for t in tensors:
            a = t.detach().contiguous().numpy().astype("<f4")
            f.write(struct.pack("<II", a.shape[0], a.shape[1]))
            f.write(a.tobytes())


def fixture_signal():
    """0.5 s at 44.1 kHz: a plucked A2, then a slid E4 over a little noise."""
    rate = 44100
    rng = np.random.default_rng(7)
    t = np.arange(int(0.5 * rate)) / rate
    x = 0.01 * rng.standard_normal(len(t))
    a = t >= 0.05
    for h in range(1, 8):
        x += a * 0.3 / h * np.sin(2 * math.pi * 110.0 * h * (t - 0.05)) * np.exp(-(t - 0.05) * 6.0)
    b = t >= 0.3
    f = 329.63 * (1.0 + 0.01 * np.minimum(t - 0.3, 0.05) * b)
    phase = 2 * math.pi * np.cumsum(f) / rate
    x += b * 0.2 * np.sin(phase)
    return x.astype(np.float32), rate


def write_fixture(model, path):
    """Audio, the features of every eighth hop and the network's outputs for every hop."""
    x, rate = fixture_signal()
    spectra, levels = F.clip_features(x, rate)
    spectra = spectra.reshape(len(spectra), -1)
    with torch.no_grad():
        out, _ = model(torch.from_numpy(spectra)[None], torch.from_numpy(levels)[None])
    out = out[0].numpy()
    hops = len(spectra)
    with open(path, "wb") as f:
        f.write(struct.pack("<IIII", MAGIC, rate, len(x), hops))
        f.write(x.astype("<f4").tobytes())
        for h in range(0, hops, 8):
            f.write(spectra[h].astype("<f4").tobytes())
            f.write(levels[h].astype("<f4").tobytes())
        f.write(out.astype("<f4").tobytes())


def augment(spectra, rng):
    """A different microphone, pickup or room for one crop, in the features' own terms: a smooth
    random equaliser and, sometimes, a noise floor, then the hop's loudest value back at the top.
    The soundfonts are clean; the players' inputs are not."""
    eq = rng.random() < 0.6
    noisy = rng.random() < 0.35
    if not (eq or noisy):
        return spectra
    hops = len(spectra)
    logs = 6.0 * spectra.reshape(hops, 3, F.NUM_BINS) - 6.0
    u = np.arange(F.NUM_BINS, dtype=np.float32) / F.NUM_BINS
    if eq:
        bump = rng.uniform(-1.5, 1.5) * np.exp(-0.5 * ((u - rng.uniform(0.0, 1.0)) / rng.uniform(0.08, 0.3)) ** 2)
        logs = logs + (rng.uniform(-2.5, 2.5) * (u - 0.5) + bump).astype(np.float32)
    if noisy:
        floor = rng.uniform(-9.0, -4.5) + rng.uniform(-1.5, 1.5) * (u - 0.5)
        jitter = 0.6 * rng.standard_normal(logs.shape).astype(np.float32)
        logs = np.logaddexp(logs, (floor + jitter).astype(np.float32))
    logs = logs - logs.max(axis=(1, 2), keepdims=True)
    return ((np.maximum(logs, F.FLOOR) + 6.0) / 6.0).reshape(hops, -1).astype(np.float32)


def batches(clips, rng, batch):
    """Random crops, weighted by length."""
    lengths = np.array([len(c[0]) for c in clips], dtype=np.float64)
    p = lengths / lengths.sum()
    while True:
        s, lv, on, cl = [], [], [], []
        for i in rng.choice(len(clips), size=batch, p=p):
            spectra, levels, onset, cls = clips[i]
            n = len(spectra)
            start = int(rng.integers(0, max(1, n - CROP_HOPS)))
            end = min(n, start + CROP_HOPS)
            pad = CROP_HOPS - (end - start)
            crop = augment(spectra[start:end].astype(np.float32), rng)
            s.append(np.pad(crop, ((0, pad), (0, 0)), constant_values=-1.0))
            shift = np.float32(rng.uniform(-0.4, 0.3))
            lv.append(np.pad(levels[start:end] + shift, ((0, pad), (0, 0)), constant_values=-1.3))
            on.append(np.pad(onset[start:end], (0, pad)))
            cl.append(np.pad(cls[start:end], (0, pad), constant_values=-100))
        yield (torch.from_numpy(np.stack(s)), torch.from_numpy(np.stack(lv)),
               torch.from_numpy(np.stack(on)), torch.from_numpy(np.stack(cl)))


def losses(model, spectra, levels, onset, cls):
    out, _ = model(spectra, levels)
    onset_loss = nn.functional.binary_cross_entropy_with_logits(out[..., 0], onset, pos_weight=torch.tensor(4.0))
    class_loss = nn.functional.cross_entropy(out[..., 1:].reshape(-1, NUM_NOTES + 1), cls.reshape(-1),
                                             ignore_index=-100)
    return onset_loss, class_loss, out


def evaluate(model, clips):
    model.eval()
    total_on, total_cls, correct, counted = 0.0, 0.0, 0, 0
    with torch.no_grad():
        for spectra, levels, onset, cls in clips:
            a, b, out = losses(model, torch.from_numpy(spectra.astype(np.float32))[None], torch.from_numpy(levels)[None],
                               torch.from_numpy(onset)[None], torch.from_numpy(cls)[None])
            total_on += a.item()
            total_cls += b.item()
            pred = out[0, :, 1:].argmax(dim=1).numpy()
            keep = cls >= 0
            correct += int((pred[keep] == cls[keep]).sum())
            counted += int(keep.sum())
    model.train()
    n = max(1, len(clips))
    return total_on / n, total_cls / n, correct / max(1, counted)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--minutes", type=float, default=50.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--steps", type=int, default=1200, help="training steps (the learning rate decays over them)")
    ap.add_argument("--features-tool", help="build/bench/ludra_ear_features: the library computes the features")
    ap.add_argument("--checkpoint", help="also write the weights (and PATH.fixture) every five minutes")
    ap.add_argument("--report", type=float, default=5.0, help="minutes between checkpoints and held-out scores")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--skip", action="append", default=[], help="leave out clips whose name contains this")
    ap.add_argument("--cache", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "ear-features"))
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    ap.add_argument("--weights", default=os.path.join(root, "src/tracker/ear/ear-weights.bin"))
    ap.add_argument("--fixture", default=os.path.join(root, "tests/tracker/data/ear-fixture.bin"))
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    random.seed(args.seed)
    rng = np.random.default_rng(args.seed)
    os.makedirs(args.cache, exist_ok=True)

    began = time.time()
    train, valid = [], []
    listed = [c for c in list_clips(args.data) if not any(pattern in c[0] for pattern in args.skip)]
    if args.features_tool:
        tool_features(args.features_tool, args.data, args.cache, [c[0] for c in listed])
    jobs = [(args.data, args.cache, name, suffix) for name, _, _, suffix in listed]
    if args.features_tool:
        loaded = [load_clip(*job) for job in jobs]
    else:  # numpy features: two processes
        with multiprocessing.Pool(2) as pool:
            loaded = pool.starmap(load_clip, jobs)
    for (name, family, split, suffix), clip in zip(listed, loaded):
        (valid if split == "valid" else train).append(clip)
    hours = sum(len(c[0]) for c in train) * F.HOP / F.RATE / 3600
    print(f"{len(train)} training clips ({hours:.2f} h), {len(valid)} held out; features "
          f"{time.time() - began:.0f} s", flush=True)

    model = Ear()
    optimiser = torch.optim.Adam(model.parameters(), lr=2e-3)
    # The steps set the schedule, so a run is the same on any machine; the minutes only cap it.
    budget = args.minutes * 60.0
    start = time.time()
    step = 0
    report = 0
    for spectra, levels, onset, cls in batches(train, rng, args.batch):
        elapsed = time.time() - start
        if step >= args.steps or elapsed > budget:
            break
        # On a busy machine the minutes may end the run first; the schedule then follows them, and the
        # step count printed at the end reproduces the run.
        progress = min(1.0, max(step / args.steps, elapsed / budget))
        for group in optimiser.param_groups:
            group["lr"] = 3e-3 * 0.5 * (1.0 + math.cos(math.pi * progress)) + 5e-5
        a, b, _ = losses(model, spectra, levels, onset, cls)
        loss = a + b
        optimiser.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimiser.step()
        step += 1
        if elapsed > report:
            report += args.report * 60.0
            if args.checkpoint and step > 1:
                write_weights(model, args.checkpoint)
                write_fixture(model, args.checkpoint + ".fixture")
            v = evaluate(model, valid) if valid else (0, 0, 0)
            print(f"{elapsed / 60:5.1f} min step {step}: train {a.item():.3f}/{b.item():.3f}, held out "
                  f"{v[0]:.3f}/{v[1]:.3f}, frames right {v[2]:.3f}", flush=True)

    v = evaluate(model, valid) if valid else (0, 0, 0)
    print(f"done after {step} steps, {(time.time() - start) / 60:.1f} min: held out {v[0]:.3f}/{v[1]:.3f}, "
          f"frames right {v[2]:.3f}", flush=True)
    os.makedirs(os.path.dirname(args.weights), exist_ok=True)
    os.makedirs(os.path.dirname(args.fixture), exist_ok=True)
    write_weights(model, args.weights)
    write_fixture(model, args.fixture)
    print(f"wrote {args.weights} and {args.fixture}")


if __name__ == "__main__":
    main()
