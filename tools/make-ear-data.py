#!/usr/bin/env python3
"""Makes the labelled training clips for the learned note analysis: monophonic phrases rendered with
fluidsynth through the General MIDI soundfonts Debian packages, plus plucked, bowed, blown, sung and
FM notes synthesised here, then coloured by random equalisers, rooms, overdrive, noise, hum, DC
and level, at 44.1, 48 and 96 kHz. Every random choice is seeded: the same arguments and installed
soundfonts give the same clips.

    make-ear-data.py [OUT_DIR] [--hours H] [--jobs N] [--seed S] [--sources KEY,...]
                     [--families NAME,...] [--resume] [--tiny]

OUT_DIR (default build/ear-data):
  index.csv         name,rate,source,family,program,split (source: a soundfont key below or
                    synth:MODEL; program: General MIDI program 0-127, -1 for synthesis; split:
                    train or valid)
  NAME.wav          mono, 16 bit, at its rate
  NAME.notes.csv    onset_s,offset_s,note. onset: the audible start, measured as the evaluation
                    measures it (note-on plus the note's rendering delay: note-on to the first sample
                    at a tenth of the note's peak, rendered alone; eval/make_set.py). note: the note
                    played (bends and vibrato stay in it; a slide's arrival starts the next note).
                    offset: note-off plus the same delay, or earlier where the note has decayed 40 dB
                    below its peak, or where the next note starts (one note sounds at a time).
  delays.json       the measured rendering delays, by soundfont, bank:program and note
  pitch.json        semitones from each probe note's nominal pitch to the pitch heard (YIN);
                    presets mostly off their notes (an octave up, detuned) are left out
Measured delays are kept in build/ear-data-delays.json (--delays) for the next run.

--tiny makes a handful of short synthesised clips (no soundfont needed), the same on every machine:
a regression fixture. The soundfont of csound-soundfont is never used: it is the held-out source of
the evaluation (eval/make_set.py --held-out).
"""
import argparse
import itertools
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import wave
from multiprocessing import Pool

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "eval"))
sys.path.insert(0, HERE)
import make_set as ms  # noqa: E402
from midiwav import TICKS_PER_SECOND, ticks  # noqa: E402

# Soundfont key: file (Debian package).
SOUNDFONTS = {
    "fluid": "/usr/share/sounds/sf2/FluidR3_GM.sf2",  # fluid-soundfont-gm
    "fluidgs": "/usr/share/sounds/sf2/FluidR3_GS.sf2",  # fluid-soundfont-gs
    "fluidmono": "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3",  # fluidr3mono-gm-soundfont
    "muse": "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",  # musescore-general-soundfont-small
    "musefull": "/usr/share/sounds/sf3/MuseScore_General_Full.sf3",  # musescore-general-soundfont
    "tim": "/usr/share/sounds/sf2/TimGM6mb.sf2",  # timgm6mb-soundfont
    "opl3": "/usr/share/sounds/sf2/OPL-3_FM_128M.sf2",  # opl3-soundfont
}
# csound-soundfont: evaluation only, never rendered here.
HELD_OUT = ("sf_GMbank.sf2",)

RATES = ((44100, 0.5), (48000, 0.35), (96000, 0.15))

# family: (weight of its programs, [(GM program, lowest note, highest note), ...])
PROGRAMS = {
    "guitar": (3.0, [(p, 40, 88) for p in range(24, 32)]),
    "bass": (3.0, [(p, 28, 60) for p in range(32, 40)]),
    "bowed": (1.5, [(40, 55, 96), (41, 48, 84), (42, 36, 76), (43, 28, 60), (44, 36, 88), (45, 36, 84),
                    (48, 36, 88), (49, 36, 88), (50, 36, 88), (51, 36, 88)]),
    "voice": (2.0, [(52, 48, 79), (53, 48, 79), (54, 45, 84), (85, 45, 84)]),
    "brass": (1.0, [(56, 54, 84), (57, 40, 72), (58, 28, 58), (59, 54, 84), (60, 41, 77), (61, 40, 84),
                    (62, 36, 84), (63, 36, 84)]),
    "reed": (1.0, [(64, 56, 88), (65, 49, 81), (66, 44, 76), (67, 36, 69), (68, 58, 91), (69, 52, 81),
                   (70, 34, 72), (71, 50, 91)]),
    "pipe": (1.0, [(72, 74, 96), (73, 60, 96), (74, 60, 96), (75, 60, 93), (76, 60, 88), (77, 55, 88),
                   (78, 60, 96), (79, 60, 88)]),
    "lead": (1.0, [(p, 36, 96) for p in (80, 81, 82, 83, 84, 87)]),  # not 86: fifths, two notes at once
}
PLUCKED = {"guitar", "bass"}

# synthesis model: (families it plays, share of all synthesised clips)
SYNTH = {
    "pluck": (("guitar", "bass"), 0.45),
    "bowed": (("bowed",), 0.15),
    "blown": (("reed", "pipe", "brass"), 0.15),
    "sung": (("voice",), 0.1),
    "fm": (("lead", "bass", "brass"), 0.15),
}
SYNTH_SHARE = 0.2  # of the whole set's audio
CLIP_SECONDS = 25.0  # a clip's length, roughly
VALID_SHARE = 0.1

DECAY_DB = 40.0

# ---------------------------------------------------------------------------------------------
# Soundfont presets


def presets(path):
    """{(bank, program): name} from the soundfont's preset headers (SoundFont 2 and 3 alike)."""
    out = {}
    with open(path, "rb") as f:
        _, size, _ = struct.unpack("<4sI4s", f.read(12))
        end = 8 + size
        while f.tell() < end:
            head = f.read(8)
            if len(head) < 8:
                break
            cid, csize = struct.unpack("<4sI", head)
            if cid != b"LIST":
                f.seek(csize, 1)
                continue
            if f.read(4) != b"pdta":
                f.seek(csize - 4, 1)
                continue
            stop = f.tell() + csize - 4
            while f.tell() < stop:
                sid, ssize = struct.unpack("<4sI", f.read(8))
                data = f.read(ssize + (ssize & 1))
                if sid == b"phdr":
                    for k in range(0, ssize - 38, 38):  # the last record only ends the list
                        name, program, bank = struct.unpack("<20sHH", data[k:k + 24])
                        out[(bank, program)] = name.split(b"\0")[0].decode("latin-1").strip()
                    return out
    return out


def installed_soundfonts(keys=None):
    """{key: path} of the soundfonts present, each file once (a package's link may name another's)."""
    found = {}
    seen = set()
    for key, path in SOUNDFONTS.items():
        if keys and key not in keys:
            continue
        if not os.path.exists(path):
            continue
        real = os.path.realpath(path)
        if os.path.basename(real) in HELD_OUT or real in seen:
            continue
        seen.add(real)
        found[key] = path
    return found


# ---------------------------------------------------------------------------------------------
# Phrases (the musical situations). Each returns an ms.Phrase; slides also set phrase.slides:
# (time, index of the sounding note, note arrived at).


def _count(seconds, mean_duration):
    return max(8, int(seconds / mean_duration))


def melody(rng, low, high, seconds):
    durations = rng.choice([(0.25, 0.375, 0.5, 0.75), (0.2, 0.3, 0.4), (0.5, 0.75, 1.0)])
    return ms.melody(rng, low, high, _count(seconds, sum(durations) / len(durations)), durations=durations,
                     articulation=rng.uniform(0.7, 1.0), velocities=(50, 120),
                     gap_after=rng.choice([None, 4, 8]))


def staccato(rng, low, high, seconds):
    durations = (0.15, 0.2, 0.25, 0.375)
    return ms.melody(rng, low, high, _count(seconds, 0.24), durations=durations,
                     articulation=rng.uniform(0.2, 0.5), velocities=(55, 120))


def legato(rng, low, high, seconds):
    step = rng.uniform(0.12, 0.4)
    return ms.legato(rng, low, high, _count(seconds, step * 1.5), step)


def fast(rng, low, high, seconds):
    durations = (0.08, 0.1, 0.125, 0.15)
    return ms.melody(rng, low, high, _count(seconds, 0.12), durations=durations, articulation=0.9,
                     velocities=(60, 120), steps=(-3, -2, -1, 1, 2, 3), gap_after=rng.choice([8, 12]))


def repeats(rng, low, high, seconds):
    interval = rng.uniform(0.08, 0.25)
    per_group = rng.randint(3, 6)
    return ms.repeats(rng, low, high, max(3, int(seconds / (interval * per_group + 0.25))), per_group, interval)


def long_notes(rng, low, high, seconds):
    """Long notes that decay (plucked) or hold (blown), with rests between some."""
    return ms.melody(rng, low, high, _count(seconds, 2.0), durations=(1.0, 1.5, 2.0, 3.0), articulation=0.95,
                     velocities=(60, 120), gap_after=2)


def let_ring(rng, low, high, seconds):
    spacing = rng.uniform(0.2, 0.4)
    return ms.let_ring(rng, low, high, _count(seconds, spacing), spacing, rng.uniform(0.6, 1.5))


def bends(rng, low, high, seconds):
    p = ms.melody(rng, low, high, _count(seconds, 0.75), durations=(0.5, 0.75, 1.0))
    return ms.with_bends(p, rng, every=rng.choice([2, 3]), depth=(0.5, 1.0, 2.0))


def vibrato(rng, low, high, seconds):
    """Vibrato by pitch bend, or by the modulation wheel swelling into each note (its depth is the
    soundfont's; synthesis takes a full wheel as half a semitone)."""
    p = ms.melody(rng, low, high, _count(seconds, 0.9), durations=(0.5, 0.75, 1.0, 1.5))
    if rng.random() < 0.6:
        return ms.with_vibrato(p, rng.uniform(0.1, 0.5), rng.uniform(4.5, 7.0))
    for on, off, _, _ in p.notes:
        for k in range(8):
            p.controls.append((on + 0.1 + k * 0.05, 1, int(rng.uniform(40, 127) * k / 7)))
        p.controls.append((off, 1, 0))
    return p


def quiet(rng, low, high, seconds):
    return ms.with_quiet(melody(rng, low, high, seconds), rng, share=0.5, velocities=(15, 50))


def ghost(rng, low, high, seconds):
    """Short, very quiet notes between ordinary ones."""
    p = melody(rng, low, high, seconds)
    notes = []
    for k, (on, off, note, vel) in enumerate(p.notes):
        nxt = p.notes[k + 1][0] if k + 1 < len(p.notes) else off + 0.5
        if rng.random() < 0.3 and nxt - on > 0.3:
            off = min(off, on + (nxt - on) * 0.5)
            g = min(high, max(low, note + rng.choice((-2, -1, 0, 1, 2))))
            notes.append((off + 0.02, min(nxt - 0.01, off + rng.uniform(0.06, 0.12)), g, rng.randint(10, 35)))
        notes.append((on, off, note, vel))
    p.notes = sorted(notes)
    return p


def rests(rng, low, high, seconds):
    """Phrases of a few notes between silences of up to two seconds."""
    p = ms.Phrase()
    t = 0.3
    note = rng.randint(low, high)
    while t < seconds:
        for _ in range(rng.randint(1, 5)):
            d = rng.choice((0.2, 0.3, 0.5, 0.8))
            p.add(t, t + d * rng.uniform(0.6, 1.0), note, rng.randint(40, 120))
            t += d
            note = min(high, max(low, note + rng.choice((-5, -2, -1, 1, 2, 4, 7))))
        t += rng.uniform(0.3, 2.0)
    return p


def sweep(rng, low, high, seconds):
    """Up and down the whole range, chromatic or in a scale."""
    p = ms.Phrase()
    step_set = rng.choice([(1,), (2, 2, 1, 2, 2, 2, 1), (3, 4)])
    d = rng.uniform(0.15, 0.4)
    t = 0.3
    while t < seconds:
        up = []
        n, k = low, 0
        while n <= high:
            up.append(n)
            n += step_set[k % len(step_set)]
            k += 1
        for n in up + up[-2::-1]:
            p.add(t, t + d * 0.9, n, rng.randint(60, 115))
            t += d
    return p


def slides(rng, low, high, seconds):
    """Glides from a note to another without a new attack (pitch bend over 12 semitones)."""
    p = ms.Phrase(bend_range=12)
    p.slides = []
    t = 0.3
    note = rng.randint(low + 5, high - 5)
    while t < seconds:
        length = rng.uniform(0.6, 1.4)
        index = len(p.notes)
        p.add(t, t + length, note, rng.randint(60, 120))
        at = t + rng.uniform(0.15, 0.3)
        bend = 0
        for _ in range(rng.randint(1, 2)):
            target = bend + rng.choice((-5, -3, -2, -1, 1, 2, 3, 5, 7))
            if not (low <= note + target <= high and abs(target) <= 12):
                continue
            glide = rng.uniform(0.03, 0.15)
            if at + glide + 0.15 > t + length:
                break
            for k in range(1, 9):
                p.bends.append((at + glide * k / 8, bend + (target - bend) * k / 8))
            p.slides.append((at + glide, index, note + target))
            bend = target
            at += glide + rng.uniform(0.15, 0.4)
        p.bends.append((t + length, 0.0))
        t += length + rng.choice((0.0, 0.05, 0.2, 0.5))
        note = min(high - 5, max(low + 5, note + rng.choice((-7, -4, -2, 2, 4, 7))))
    return p


SITUATIONS = {
    "melody": melody, "staccato": staccato, "legato": legato, "fast": fast, "repeats": repeats,
    "long": long_notes, "letring": let_ring, "bends": bends, "vibrato": vibrato, "quiet": quiet,
    "ghost": ghost, "rests": rests, "sweep": sweep, "slides": slides,
}
# Which situations suit a family, by weight.
SUITS = {
    "guitar": {"melody": 3, "staccato": 1, "legato": 2, "fast": 2, "repeats": 2, "long": 2, "letring": 2,
               "bends": 2, "vibrato": 1, "quiet": 2, "ghost": 1, "rests": 1, "sweep": 1, "slides": 2},
    "bass": {"melody": 3, "staccato": 2, "legato": 1, "fast": 1, "repeats": 2, "long": 2, "letring": 1,
             "bends": 1, "vibrato": 1, "quiet": 2, "ghost": 2, "rests": 1, "sweep": 1, "slides": 2},
    "bowed": {"melody": 3, "staccato": 1, "legato": 3, "fast": 1, "repeats": 1, "long": 2, "vibrato": 3,
              "quiet": 2, "rests": 1, "sweep": 1, "slides": 1},
    "voice": {"melody": 3, "legato": 3, "long": 2, "vibrato": 3, "quiet": 1, "rests": 1, "sweep": 1,
              "slides": 2},
    "brass": {"melody": 3, "staccato": 2, "legato": 2, "fast": 1, "repeats": 1, "long": 1, "vibrato": 1,
              "quiet": 2, "rests": 1, "sweep": 1, "bends": 1},
    "reed": {"melody": 3, "staccato": 1, "legato": 3, "fast": 2, "repeats": 1, "long": 1, "vibrato": 2,
             "quiet": 2, "rests": 1, "sweep": 1, "bends": 1},
    "pipe": {"melody": 3, "staccato": 1, "legato": 3, "fast": 2, "repeats": 1, "long": 1, "vibrato": 2,
             "quiet": 1, "rests": 1, "sweep": 1},
    "lead": {"melody": 3, "staccato": 1, "legato": 2, "fast": 2, "repeats": 1, "long": 1, "bends": 2,
             "vibrato": 2, "quiet": 1, "rests": 1, "sweep": 1, "slides": 2},
}


def pick(rng, weights):
    keys = sorted(weights)
    return rng.choices(keys, [weights[k] for k in keys])[0]


# ---------------------------------------------------------------------------------------------
# Labels


def decay_times(x, rate, spans):
    """For each (start, end) span: the time the sound first falls DECAY_DB below the span's peak,
    after that peak (end when it never does). 5 ms frames."""
    hop = max(1, int(rate * 0.005))
    frames = len(x) // hop
    env = np.abs(x[:frames * hop]).reshape(frames, hop).max(axis=1) if frames else np.zeros(1)
    floor = 10.0 ** (-DECAY_DB / 20.0)
    out = []
    for start, end in spans:
        a, b = int(start * rate) // hop, min(frames, int(math.ceil(end * rate / hop)))
        if b <= a + 1:
            out.append(end)
            continue
        seg = env[a:b]
        top = int(np.argmax(seg))
        below = np.nonzero(seg[top:] < seg[top] * floor)[0]
        out.append((a + top + below[0]) * hop / rate if len(below) else end)
    return out


def labels(phrase, delay, x, rate):
    """(onset, offset, note) rows for a phrase rendered into x (clean), delay: note -> seconds."""
    notes = sorted(phrase.notes)
    slides_at = {}
    for t, index, note in getattr(phrase, "slides", []):
        slides_at.setdefault(index, []).append((ticks(t) / TICKS_PER_SECOND, note))
    rows = []
    for i, (on, off, note, _) in enumerate(notes):
        d = delay.get(note, 0.0)
        on_t = ticks(on) / TICKS_PER_SECOND + d
        off_t = ticks(off) / TICKS_PER_SECOND + d
        parts = [(on_t, note)] + sorted(slides_at.get(i, []))
        for k, (start, n) in enumerate(parts):
            end = parts[k + 1][0] if k + 1 < len(parts) else off_t
            rows.append([start, end, n])
    rows.sort()
    for k in range(len(rows) - 1):
        rows[k][1] = min(rows[k][1], rows[k + 1][0])
    decayed = decay_times(x, rate, [(r[0], r[1]) for r in rows])
    return [(r[0], max(r[0] + 0.02, min(r[1], e)), r[2]) for r, e in zip(rows, decayed)]


# ---------------------------------------------------------------------------------------------
# Synthesis (one voice; each note rendered on its own and added)


def hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def pitch_track(phrase, note_index, on, n, rate):
    """Semitone offset of the note over its n samples from on: bends plus slides."""
    t = on + np.arange(n) / rate
    pts = sorted(phrase.bends)
    semis = np.zeros(n)
    if pts:
        times = np.array([p[0] for p in pts])
        vals = np.array([p[1] for p in pts])
        # A bend holds until the next point, as the MIDI renderer does.
        idx = np.searchsorted(times, t, side="right") - 1
        semis = np.where(idx >= 0, vals[np.clip(idx, 0, None)], 0.0)
    wheel = sorted((time, v) for time, c, v in phrase.controls if c == 1)
    if wheel:
        times = np.array([w[0] for w in wheel])
        idx = np.searchsorted(times, t, side="right") - 1
        depth = np.where(idx >= 0, np.array([w[1] for w in wheel])[np.clip(idx, 0, None)], 0) / 127.0
        semis = semis + 0.5 * depth * np.sin(2.0 * np.pi * 5.5 * t)
    return semis


def pluck_note(rng, f0_track, n, rate, vel, plucked_family, params):
    """Karplus-Strong string, a block of one period at a time (the feedback reads a period back)."""
    f0 = f0_track[0]
    period = rate / f0
    y = np.zeros(n + 4)
    p = int(period)
    burst = rng.uniform(-1.0, 1.0, p)
    # Brightness: a one-pole low-pass over the burst; pick position: a comb.
    b = params["brightness"]
    for i in range(1, p):
        burst[i] = b * burst[i - 1] + (1.0 - b) * burst[i]
    shift = max(1, int(p * params["position"]))
    burst[shift:] -= burst[:-shift] * 0.8
    y[2:2 + p] = burst
    t60 = params["t60"] * (110.0 / max(f0, 55.0)) ** 0.3
    s = 2 + p
    while s < n + 2:
        f = f0_track[min(s - 2, n - 1)]
        d = rate / f - 0.5
        # A slide down in the first period would read before the burst: hold the delay there.
        q = min(max(2, int(d)), s - 2)
        frac = min(1.0, d - q)
        g = 10.0 ** (-3.0 / (t60 * f))
        e = min(s + q, n + 2)
        m = e - s
        a, b1, c = y[s - q:s - q + m], y[s - q - 1:s - q - 1 + m], y[s - q - 2:s - q - 2 + m]
        y[s:e] = g * 0.5 * ((a + frac * (b1 - a)) + (b1 + frac * (c - b1)))
        s = e
    return y[2:2 + n] * (vel / 127.0) ** 1.5


def harmonic_note(rng, f0_track, n, rate, vel, params):
    """Additive tone: harmonics under a spectral envelope, an attack, breath or bow noise."""
    phase = 2.0 * np.pi * np.cumsum(f0_track) / rate
    top = f0_track.max()
    count = max(1, min(60, int(0.45 * rate / top)))
    tilt, formants = params["tilt"], params["formants"]
    out = np.zeros(n)
    for k in range(1, count + 1):
        fk = k * f0_track[0]
        amp = k ** -tilt
        for centre, width, gain in formants:
            amp *= 1.0 + gain * math.exp(-0.5 * ((fk - centre) / width) ** 2)
        if params.get("odd") and k % 2 == 0:
            amp *= 0.15
        out += amp * np.sin(k * phase + rng.uniform(0, 2 * np.pi))
    out /= max(1e-9, np.abs(out[: min(n, int(0.1 * rate))]).max() if n else 1.0)
    attack = max(1, int(params["attack"] * rate))
    env = np.ones(n)
    env[:attack] = np.linspace(0.0, 1.0, min(attack, n)) ** params.get("attack_shape", 1.5)
    # Slow swell and fade of a held tone.
    wander = np.cumsum(rng.normal(0.0, 1.0, n // 256 + 2))
    wander = np.interp(np.arange(n) / 256.0, np.arange(len(wander)), wander)
    env *= np.clip(1.0 + 0.02 * wander, 0.5, 1.5)
    noise = rng.normal(0.0, 1.0, n)
    noise = spectral_filter(noise, rate, [("peak", params["noise_hz"], 1.5, 12.0), ("low", 200.0, 0.7, -12.0)])
    noise *= params["noise"] / max(1e-9, np.std(noise))
    chiff = np.exp(-np.arange(n) / (0.03 * rate)) * params.get("chiff", 0.0)
    return (out + noise * (1.0 + 4.0 * chiff)) * env * (vel / 127.0)


def fm_note(rng, f0_track, n, rate, vel, params):
    """Two-operator FM with a decaying index: bright attack, plainer sustain."""
    phase = 2.0 * np.pi * np.cumsum(f0_track) / rate
    t = np.arange(n) / rate
    index = params["index"] * (params["sustain_index"] + (1.0 - params["sustain_index"]) * np.exp(-t / params["index_decay"]))
    y = np.sin(phase + index * np.sin(params["ratio"] * phase))
    env = np.minimum(1.0, t / params["attack"]) * (params["sustain"] + (1 - params["sustain"]) * np.exp(-t / params["decay"]))
    return y * env * (vel / 127.0)


def synth_params(model, family, rng):
    if model == "pluck":
        return {"brightness": rng.uniform(0.0, 0.6) if family == "guitar" else rng.uniform(0.3, 0.8),
                "position": rng.uniform(0.08, 0.4), "t60": rng.uniform(1.0, 6.0), "release": rng.uniform(0.01, 0.08)}
    if model in ("bowed", "blown", "sung"):
        formants = [(rng.uniform(200, 3500), rng.uniform(80, 600), rng.uniform(1.0, 8.0)) for _ in range(rng.randint(1, 4))]
        p = {"tilt": rng.uniform(0.7, 1.8), "formants": formants, "attack": rng.uniform(0.02, 0.15),
             "noise": rng.uniform(0.005, 0.08), "noise_hz": rng.uniform(800, 5000), "release": rng.uniform(0.03, 0.2)}
        if model == "bowed":
            p.update(tilt=rng.uniform(0.6, 1.1), attack=rng.uniform(0.04, 0.2))
        elif model == "blown":
            p.update(odd=rng.random() < 0.3 and family == "reed", chiff=rng.uniform(0.0, 1.0), attack=rng.uniform(0.015, 0.08))
        else:
            vowels = [[(700, 130, 6), (1220, 150, 3), (2600, 200, 1.5)], [(300, 80, 6), (870, 120, 2), (2250, 200, 1)],
                      [(400, 100, 6), (2000, 150, 3), (2550, 200, 2)], [(500, 100, 6), (1000, 120, 3), (2500, 200, 1)]]
            p.update(formants=rng.choice(vowels), tilt=rng.uniform(1.2, 2.0), attack=rng.uniform(0.04, 0.15))
        return p
    # Whole ratios only: at 0.5 the sidebands sound an octave below the note.
    return {"ratio": rng.choice((1.0, 1.0, 2.0, 3.0)), "index": rng.uniform(0.5, 5.0),
            "sustain_index": rng.uniform(0.1, 0.6), "index_decay": rng.uniform(0.05, 0.5),
            "attack": rng.uniform(0.002, 0.03), "sustain": rng.uniform(0.0, 0.8) if family != "lead" else 1.0,
            "decay": rng.uniform(0.2, 2.0), "release": rng.uniform(0.02, 0.2)}


def synth_render(model, family, phrase, rate, seed):
    """The phrase played by one synthesised voice; returns (audio, {note index: onset delay})."""
    rng = np.random.default_rng(seed)
    prng = random.Random(seed)
    params = synth_params(model, family, prng)
    notes = sorted(phrase.notes)
    total = int((phrase.end() + 0.5) * rate)
    out = np.zeros(total)
    delays = []
    release = params["release"]
    for i, (on, off, note, vel) in enumerate(notes):
        on_t = ticks(on) / TICKS_PER_SECOND
        off_t = ticks(off) / TICKS_PER_SECOND
        nxt = ticks(notes[i + 1][0]) / TICKS_PER_SECOND if i + 1 < len(notes) else phrase.end()
        # One voice: the next note cuts this one (a string touched again, a new breath).
        end = min(off_t + release * 4, nxt + 0.01)
        n = max(1, int((end - on_t) * rate))
        semis = pitch_track(phrase, i, on_t, n, rate)
        f0 = hz(note) * 2.0 ** (semis / 12.0)
        if model == "pluck":
            y = pluck_note(rng, f0, n, rate, vel, family, params)
        elif model == "fm":
            y = fm_note(rng, f0, n, rate, vel, params)
        else:
            y = harmonic_note(rng, f0, n, rate, vel, params)
        t = on_t + np.arange(n) / rate
        fade = np.clip(1.0 - (t - off_t) / release, 0.0, 1.0) ** 2
        cut = np.clip(1.0 - (t - nxt) / 0.005, 0.0, 1.0)
        y = y * np.minimum(fade, cut)
        start = int(on_t * rate)
        m = min(n, total - start)
        out[start:start + m] += y[:m]
        window = np.abs(y[: int(1.2 * rate)])
        peak = window.max() if len(window) else 0.0
        hit = np.nonzero(window >= ms.ONSET_SHARE * peak)[0] if peak > 0 else []
        delays.append(hit[0] / rate if len(hit) else 0.0)
    return out, delays


# ---------------------------------------------------------------------------------------------
# Augmentation (whole clip, frequency-domain where a filter would be slow in Python)


def fft_size(n):
    """The smallest length at least n with no prime factor above 5 (fast for the FFT, and far less
    padding than the next power of two)."""
    best = 1 << (n - 1).bit_length()
    f5 = 1
    while f5 < best:
        f35 = f5
        while f35 < best:
            f = f35
            while f < n:
                f *= 2
            best = min(best, f)
            f35 *= 3
        f5 *= 5
    return best


def biquad_response(kind, f0, q, gain_db, z, rate):
    """Complex response of an RBJ-cookbook shelf or peak at z = exp(-j 2 pi f / rate)."""
    a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * math.pi * f0 / rate
    alpha = math.sin(w0) / (2.0 * q)
    cw = math.cos(w0)
    if kind == "peak":
        b = [1 + alpha * a, -2 * cw, 1 - alpha * a]
        den = [1 + alpha / a, -2 * cw, 1 - alpha / a]
    else:
        sq = 2.0 * math.sqrt(a) * alpha
        if kind == "low":
            b = [a * ((a + 1) - (a - 1) * cw + sq), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - sq)]
            den = [(a + 1) + (a - 1) * cw + sq, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - sq]
        else:
            b = [a * ((a + 1) + (a - 1) * cw + sq), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - sq)]
            den = [(a + 1) - (a - 1) * cw + sq, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - sq]
    z2 = z * z
    return (b[0] + b[1] * z + b[2] * z2) / (den[0] + den[1] * z + den[2] * z2)


def spectral_filter(x, rate, bands, tail=0.05):
    """x through the product of the biquads' responses (causal: their phase is kept); the padding
    holds the filters' ringing."""
    size = fft_size(len(x) + int(tail * rate))
    spec = np.fft.rfft(x, size)
    z = np.exp(-2j * np.pi * np.arange(len(spec)) / size)
    for kind, f0, q, gain in bands:
        spec *= biquad_response(kind, min(f0, 0.45 * rate), q, gain, z, rate)
    return np.fft.irfft(spec, size)[: len(x)]


def room_response(rng, rate, rt60):
    """A room: sparse early reflections, then decaying noise whose highs die sooner."""
    n = int(rt60 * 1.2 * rate)
    t = np.arange(n) / rate
    noise = rng.normal(0.0, 1.0, n)
    dark = spectral_filter(noise, rate, [("high", 3000.0, 0.7, -12.0)])
    late = np.where(t < 0.5 * rt60, noise, dark) * np.exp(-6.9 * t / rt60)
    onset = int(rng.uniform(0.005, 0.025) * rate)
    late[:onset] = 0.0
    for _ in range(rng.integers(3, 8)):
        late[int(rng.uniform(0.003, 0.04) * rate)] += rng.uniform(-1.0, 1.0) * 3.0
    return late / np.sqrt(np.sum(late * late))


def convolve(x, h):
    size = fft_size(len(x) + len(h) - 1)
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[: len(x)]


def coloured_noise(rng, n, rate, colour):
    w = rng.normal(0.0, 1.0, n)
    if colour == "white":
        return w
    size = fft_size(n)
    spec = np.fft.rfft(w, size)
    f = np.maximum(np.fft.rfftfreq(size, 1.0 / rate), 20.0)
    spec /= f ** (0.5 if colour == "pink" else 1.0)
    return np.fft.irfft(spec, size)[:n]


def hum(rng, n, rate):
    """Mains hum and its harmonics: one period (a whole number of samples at 44.1, 48 and 96 kHz),
    repeated."""
    mains = rng.choice((50.0, 60.0))
    period = int(round(rate / mains))
    t = np.arange(period) / rate
    y = np.zeros(period)
    for k in range(1, 12):
        y += rng.uniform(0.0, 1.0) / k ** rng.uniform(0.5, 1.5) * np.sin(2 * np.pi * mains * k * t + rng.uniform(0, 6.3))
    return np.resize(y, n)


def augment(x, rate, seed, quietest=-50.0):
    """The clip through a random chain, its peak between quietest and -1 dBFS; returns (audio,
    description)."""
    rng = np.random.default_rng(seed)
    done = []
    x = x - np.mean(x)
    if rng.random() < 0.6:
        bands = []
        for _ in range(rng.integers(1, 4)):
            kind = rng.choice(["low", "high", "peak"])
            f0 = {"low": rng.uniform(60, 500), "high": rng.uniform(1500, 9000), "peak": rng.uniform(150, 5000)}[kind]
            bands.append((kind, f0, rng.uniform(0.5, 3.0) if kind == "peak" else 0.7, rng.uniform(-12.0, 12.0)))
        x = spectral_filter(x, rate, bands)
        done.append("eq")
    if rng.random() < 0.25:
        peak = np.abs(x).max() or 1.0
        drive = 10.0 ** (rng.uniform(3.0, 30.0) / 20.0)
        if rng.random() < 0.6:
            x = np.tanh(drive * x / peak)
            done.append("overdrive")
        else:
            limit = 1.0 / drive ** 0.5
            x = np.clip(x / peak, -limit, limit)
            done.append("clip")
    if rng.random() < 0.35:
        h = room_response(rng, rate, rng.uniform(0.15, 1.5))
        wet = rng.uniform(0.1, 0.6)
        x = x + wet * convolve(x, h)
        done.append("room")
    power = np.mean(x * x) * len(x) / max(1, np.count_nonzero(np.abs(x) > 1e-4 * (np.abs(x).max() or 1.0)))
    if rng.random() < 0.5:
        colour = rng.choice(["white", "pink", "brown"])
        nz = coloured_noise(rng, len(x), rate, colour)
        snr = rng.uniform(10.0, 40.0)
        x = x + nz * math.sqrt(power / 10.0 ** (snr / 10.0) / max(1e-20, np.mean(nz * nz)))
        done.append(f"noise{snr:.0f}")
    if rng.random() < 0.25:
        hm = hum(rng, len(x), rate)
        snr = rng.uniform(10.0, 40.0)
        x = x + hm * math.sqrt(power / 10.0 ** (snr / 10.0) / max(1e-20, np.mean(hm * hm)))
        done.append(f"hum{snr:.0f}")
    level = -1.0 + (quietest + 1.0) * rng.random() ** 2
    x = x * 10.0 ** (level / 20.0) / (np.abs(x).max() or 1.0)
    done.append(f"{level:.0f}dB")
    if rng.random() < 0.3:
        x = x + rng.uniform(-0.05, 0.05)
        done.append("dc")
    return np.clip(x, -1.0, 1.0), "+".join(done)


def write_wav(path, x, rate):
    pcm = np.round(np.clip(x, -1.0, 1.0) * 32767.0).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


# ---------------------------------------------------------------------------------------------
# Rendering


def fluid_render(soundfont, events, end, rate, fx, tmp, stem):
    mid = os.path.join(tmp, stem + ".mid")
    raw = os.path.join(tmp, stem + ".raw")
    ms.write_events(mid, events, end)
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(rate), "-R", "1" if fx else "0",
                    "-C", "1" if fx == "chorus" else "0", "-o", "synth.dynamic-sample-loading=1",
                    "-o", "synth.reverb.level=0.5", "-F", raw, "-T", "raw", "-O", "float", "-E", "little",
                    soundfont, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x = np.fromfile(raw, dtype="<f4").reshape(-1, 2).mean(axis=1).astype(np.float64)
    os.remove(raw)
    return x


GAP = 3.0  # seconds between phrases sharing one rendering: releases die away


def yin_pitch(w, rate, fmin=30.0, fmax=2500.0, threshold=0.15):
    """Fundamental of a steady stretch (YIN's cumulative mean normalised difference), or 0."""
    lag_max = int(rate / fmin)
    width = len(w) - lag_max
    if width < lag_max:
        return 0.0
    size = 1 << (len(w) + width).bit_length()
    corr = np.fft.irfft(np.fft.rfft(w, size) * np.conj(np.fft.rfft(w[:width], size)), size)[:lag_max + 1]
    energy = np.concatenate(([0.0], np.cumsum(w * w)))
    diff = energy[width] + (energy[width:width + lag_max + 1] - energy[:lag_max + 1]) - 2.0 * corr
    diff[0] = 0.0
    cum = np.cumsum(diff[1:])
    cmnd = np.ones(lag_max + 1)
    cmnd[1:] = diff[1:] * np.arange(1, lag_max + 1) / np.maximum(cum, 1e-20)
    lo = max(2, int(rate / fmax))
    below = np.nonzero(cmnd[lo:lag_max] < threshold)[0]
    if len(below):
        lag = lo + below[0]
        while lag + 1 < lag_max and cmnd[lag + 1] < cmnd[lag]:
            lag += 1
    else:
        lag = lo + int(np.argmin(cmnd[lo:lag_max]))
    if 1 <= lag < lag_max:
        a, b, c = cmnd[lag - 1], cmnd[lag], cmnd[lag + 1]
        den = a - 2 * b + c
        lag = lag + (0.5 * (a - c) / den if den > 0 else 0.0)
    return rate / lag if lag > 0 else 0.0


def pitch_errors(x, notes, rate, start, delays):
    """Semitones from each probe note's nominal pitch to the pitch it sounds (NaN when silent)."""
    out = []
    for i, note in enumerate(notes):
        begin = int((start + 0.5 + i * ms.PROBE_SPACING + delays[note] + 0.08) * rate)
        w = x[begin:begin + int(0.3 * rate)]
        f = yin_pitch(w - np.mean(w), rate) if np.abs(w).max(initial=0.0) > 1e-5 else 0.0
        out.append(round(12.0 * math.log2(f / hz(note)), 3) if f > 0 else None)
    return out


def plays_in_tune(errors):
    """False for a preset whose probe notes mostly sound off their nominal pitch (an octave up, a
    detuned sample), or where more than a few are silent or pitchless (presets that want a breath
    controller, samples missing from part of the range): its labels would lie."""
    e = np.array([v for v in errors if v is not None])
    return len(e) >= 0.9 * len(errors) and len(e) > 0 and np.mean(np.abs(e) < 0.6) >= 0.5


def probe_task(task):
    """Rendering delays of (bank, program, notes) entries of one soundfont, in one fluidsynth run."""
    key, entries = task
    events, t, spans = [], 0.0, []
    for bank, program, notes in entries:
        p = ms.probe_phrase(notes)
        events += ms.phrase_events(p, program, start=t, bank=bank, reset=True)
        spans.append((bank, program, notes, t))
        t = math.ceil(t + p.end() + GAP)
    with tempfile.TemporaryDirectory() as tmp:
        x = fluid_render(SOUNDFONTS[key], events, t, ms.RATE, None, tmp, "probe")
    out, pitch = {}, {}
    for bank, program, notes, start in spans:
        delays = ms.onset_delays(x, notes, ms.RATE, start)
        out[f"{bank}:{program}"] = {str(n): d for n, d in delays.items()}
        pitch[f"{bank}:{program}"] = dict(zip(map(str, notes), pitch_errors(x, notes, ms.RATE, start, delays)))
    return key, out, pitch


def soundfont_id(key):
    path = SOUNDFONTS[key]
    return f"{os.path.basename(os.path.realpath(path))}:{os.path.getsize(path)}"


def load_cache(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def finish_clip(out_dir, clip, x, rate, delay_of):
    """Labels from the clean rendering, then augmentation, then the files."""
    rows = labels(clip["phrase"], delay_of, x, rate)
    y, fx = augment(x, rate, clip["seed"] + 17, clip.get("quietest", -50.0))
    write_wav(os.path.join(out_dir, clip["name"] + ".wav"), y, rate)
    with open(os.path.join(out_dir, clip["name"] + ".notes.csv"), "w") as f:
        f.write("onset_s,offset_s,note\n")
        for on, off, note in rows:
            f.write(f"{on:.6f},{off:.6f},{note}\n")
    return clip["name"], len(x) / rate, len(rows), fx


def render_task(task):
    kind, out_dir, clips, extra = task
    results = []
    if kind == "sf":
        key, rate, fx, delays = extra
        events, t, starts = [], 0.0, []
        for c in clips:
            events += ms.phrase_events(c["phrase"], c["program"], start=t, bank=c["bank"], reset=True)
            starts.append(t)
            t = math.ceil(t + c["phrase"].end() + GAP)
        with tempfile.TemporaryDirectory() as tmp:
            x = fluid_render(SOUNDFONTS[key], events, t, rate, fx, tmp, "chunk")
        for c, start in zip(clips, starts):
            seg = x[int(start * rate): int((start + c["phrase"].end()) * rate)]
            d = {int(n): v for n, v in delays[f"{c['bank']}:{c['program']}"].items()}
            results.append(finish_clip(out_dir, c, seg, rate, d))
    else:
        for c in clips:
            x, note_delays = synth_render(c["model"], c["family"], c["phrase"], c["rate"], c["seed"])
            # Synthesised notes carry their own delays, by note index; labels() looks up by note.
            phrase = c["phrase"]
            phrase.notes = sorted(phrase.notes)
            per_note = {}
            for (on, off, note, vel), d in zip(phrase.notes, note_delays):
                per_note.setdefault(note, []).append(d)
            results.append(finish_clip(out_dir, c, x, c["rate"], {n: float(np.median(v)) for n, v in per_note.items()}))
    return results


# ---------------------------------------------------------------------------------------------
# The plan: which clips, all decided before anything renders


def plan(args, soundfonts):
    rng = random.Random(args.seed)
    families = [f for f in PROGRAMS if not args.families or f in args.families]
    combos = []  # (key, bank, program, family, low, high)
    for key, path in sorted(soundfonts.items()):
        have = presets(path)
        for family in families:
            for program, low, high in PROGRAMS[family][1]:
                for bank in sorted(b for b, p in have if p == program and b < 128):
                    combos.append((key, bank, program, family, low, high))
    total = args.hours * 3600.0
    # A program's share, half of it to its variation banks where the soundfont has any.
    banks = {}
    for key, bank, program, *_ in combos:
        banks[(key, program)] = banks.get((key, program), 0) + 1
    weights = []
    for key, bank, program, family, *_ in combos:
        n = banks[(key, program)]
        weights.append(PROGRAMS[family][0] * (1.0 if n == 1 else 0.5 if bank == 0 else 0.5 / (n - 1)))
    sf_seconds = total * (1.0 - SYNTH_SHARE) if combos else 0.0
    per_weight = sf_seconds / CLIP_SECONDS / max(1e-9, sum(weights))
    clips = []
    for combo, w in zip(combos, weights):
        key, bank, program, family, low, high = combo
        count = int(w * per_weight + rng.random())
        for _ in range(count):
            clips.append({"source": key, "bank": bank, "program": program, "family": family,
                          "low": low, "high": high})
    synth_seconds = total * SYNTH_SHARE if combos else total
    for model, (fams, share) in SYNTH.items():
        fams = [f for f in fams if f in families]
        for k in range(int(synth_seconds * share / CLIP_SECONDS + 0.5) if fams else 0):
            family = fams[k % len(fams)]
            low, high = {"guitar": (40, 88), "bass": (28, 60), "bowed": (36, 96), "voice": (45, 81),
                         "reed": (40, 91), "pipe": (55, 96), "brass": (34, 84), "lead": (36, 96)}[family]
            clips.append({"source": "synth:" + model, "model": model, "bank": 0, "program": -1,
                          "family": family, "low": low, "high": high})
    for i, c in enumerate(clips):
        c["seed"] = args.seed * 1000003 + i * 7919
        r = random.Random(c["seed"])
        c["situation"] = pick(r, SUITS[c["family"]])
        c["rate"] = r.choices([x[0] for x in RATES], [x[1] for x in RATES])[0]
        c["fx"] = r.choices([None, "reverb", "chorus"], [0.8, 0.1, 0.1])[0] if c["program"] >= 0 else None
        c["split"] = "valid" if r.random() < VALID_SHARE else "train"
        seconds = r.uniform(0.6, 1.4) * CLIP_SECONDS * args.clip_scale
        c["phrase"] = SITUATIONS[c["situation"]](r, c["low"], c["high"], seconds)
        bank = f"b{c['bank']}-" if c["bank"] else ""
        what = c["model"] if c["program"] < 0 else f"{bank}p{c['program']:03d}"
        c["name"] = f"{c['source'].replace(':', '-')}_{c['family']}_{what}_{c['situation']}_{i:05d}"
    return clips


def tiny_plan(args):
    """A handful of short synthesised clips, one per model and a few situations."""
    clips = []
    for i, (model, family, situation, rate) in enumerate(
            [("pluck", "guitar", "melody", 48000), ("pluck", "bass", "repeats", 44100),
             ("bowed", "bowed", "legato", 48000), ("blown", "reed", "staccato", 96000),
             ("sung", "voice", "vibrato", 44100), ("fm", "lead", "slides", 48000)]):
        seed = 424242 + i
        r = random.Random(seed)
        low, high = (28, 55) if family == "bass" else (45, 81)
        clips.append({"source": "synth:" + model, "model": model, "bank": 0, "program": -1, "family": family,
                      "situation": situation, "rate": rate, "fx": None, "split": "valid", "seed": seed,
                      "quietest": -20.0,  # a regression fixture: at levels any analysis must hear
                      "phrase": SITUATIONS[situation](r, low, high, 4.0),
                      "name": f"tiny_{model}_{family}_{situation}"})
    return clips


def read_wav(path):
    with wave.open(path, "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2") / 32768.0, w.getframerate()


def check(out_dir):
    """How often a labelled note sounds at its label's pitch, 60 ms in (YIN; octave slips counted
    apart), by source and family, let-ring clips aside: a look at the labels, not a proof."""
    import csv
    tally = {}
    with open(os.path.join(out_dir, "index.csv")) as f:
        listing = list(csv.DictReader(f))
    for clip in listing:
        if "_letring_" in clip["name"]:  # chords by design: the ringing notes hide the newest one
            continue
        x, rate = read_wav(os.path.join(out_dir, clip["name"] + ".wav"))
        with open(os.path.join(out_dir, clip["name"] + ".notes.csv")) as f:
            notes = [(float(r["onset_s"]), float(r["offset_s"]), int(r["note"])) for r in csv.DictReader(f)]
        t = tally.setdefault((clip["source"], clip["family"]), [0, 0, 0, 0])
        for on, off, note in notes:
            if off - on < 0.1:
                continue
            begin = int((on + 0.06) * rate)
            w = x[begin:begin + int(min(0.2, off - on - 0.06) * rate) + int(rate / 30.0)]
            f0 = yin_pitch(w - np.mean(w), rate) if len(w) else 0.0
            t[0] += 1
            if f0 > 0:
                e = 12.0 * math.log2(f0 / hz(note))
                t[1] += abs(e) < 0.6
                t[2] += abs(abs(e) - 12.0) < 0.6
            else:
                t[3] += 1
    print(f"{'source':16s} {'family':8s} {'notes':>6s} {'at pitch':>8s} {'octave':>7s} {'no pitch':>8s}")
    for (src, fam), (n, ok, octave, none) in sorted(tally.items()):
        print(f"{src:16s} {fam:8s} {n:6d} {ok / max(1, n):8.2f} {octave / max(1, n):7.2f} {none / max(1, n):8.2f}")
    return 0


def clip_path(out_dir, clip, ending):
    return os.path.join(out_dir, clip["name"] + ending)


def made(out_dir, clip):
    """(name, seconds) of a clip an earlier run made."""
    with wave.open(clip_path(out_dir, clip, ".wav"), "rb") as w:
        return clip["name"], w.getnframes() / w.getframerate()


def chunks(items, seconds_of, limit):
    batch, total = [], 0.0
    for it in items:
        batch.append(it)
        total += seconds_of(it)
        if total >= limit:
            yield batch
            batch, total = [], 0.0
    if batch:
        yield batch


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out_dir", nargs="?", default=os.path.join(HERE, "..", "build", "ear-data"))
    ap.add_argument("--hours", type=float, default=3.0, help="audio to make, roughly (default 3)")
    ap.add_argument("--jobs", type=int, default=2, help="processes (default 2)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--sources", default="", help="soundfont keys to use (default: all installed)")
    ap.add_argument("--families", default="", help="families to make (default: all)")
    ap.add_argument("--clip-scale", type=float, default=1.0, help="scales each clip's length")
    ap.add_argument("--delays", default=os.path.join(HERE, "..", "build", "ear-data-delays.json"),
                    help="where measured rendering delays are kept between runs")
    ap.add_argument("--resume", action="store_true", help="keep the clips an interrupted run into OUT_DIR made")
    ap.add_argument("--tiny", action="store_true", help="a few short synthesised clips: a regression fixture")
    ap.add_argument("--check", action="store_true", help="only report how often OUT_DIR's notes sound at their labels")
    args = ap.parse_args()
    if args.check:
        return check(args.out_dir)
    args.families = [f for f in args.families.split(",") if f]
    keys = [k for k in args.sources.split(",") if k]
    started = time.time()
    out_dir = args.out_dir
    os.makedirs(out_dir, exist_ok=True)
    if args.tiny:
        soundfonts, clips = {}, tiny_plan(args)
    else:
        soundfonts = installed_soundfonts(keys)
        for k in keys:
            if k not in soundfonts and not k.startswith("synth"):
                print(f"make-ear-data: soundfont '{k}' is not installed, left out", file=sys.stderr)
        clips = plan(args, soundfonts)
    print(f"{len(clips)} clips from {', '.join(sorted(soundfonts)) or 'synthesis only'}", file=sys.stderr)

    # Rendering delays: every (bank, program, note) a clip plays, once per soundfont.
    need = {}
    for c in clips:
        if c["program"] >= 0:
            need.setdefault(c["source"], {}).setdefault((c["bank"], c["program"]), set()).update(
                n for _, _, n, _ in c["phrase"].notes)
    # Measured once per soundfont file, preset and note, and kept between runs.
    cache = load_cache(args.delays)
    probe_tasks = []
    for key, progs in sorted(need.items()):
        known = cache.get(soundfont_id(key), {})
        entries = [(b, p, sorted(n for n in ns if str(n) not in known.get(f"{b}:{p}", {}).get("delays", {})))
                   for (b, p), ns in sorted(progs.items())]
        entries = [e for e in entries if e[2]]
        for batch in chunks(entries, lambda e: len(e[2]) * ms.PROBE_SPACING, 900.0):
            probe_tasks.append((key, batch))
    with Pool(max(1, args.jobs)) as pool:
        for key, found, errors in pool.imap_unordered(probe_task, probe_tasks):
            known = cache.setdefault(soundfont_id(key), {})
            for bp in found:
                known.setdefault(bp, {"delays": {}, "pitch": {}})
                known[bp]["delays"].update(found[bp])
                known[bp]["pitch"].update(errors[bp])
        if probe_tasks:
            os.makedirs(os.path.dirname(os.path.abspath(args.delays)), exist_ok=True)
            with open(args.delays, "w") as f:
                json.dump(cache, f, sort_keys=True)
        print(f"delays measured: {time.time() - started:.0f} s", file=sys.stderr)
        delays, pitch = {}, {}
        for key, progs in need.items():
            known = cache[soundfont_id(key)]
            for (b, p), ns in progs.items():
                entry = known[f"{b}:{p}"]
                delays.setdefault(key, {})[f"{b}:{p}"] = {str(n): entry["delays"][str(n)] for n in sorted(ns)}
                pitch.setdefault(key, {})[f"{b}:{p}"] = [entry["pitch"][str(n)] for n in sorted(ns)]
        # Presets that do not sound the notes they are asked for (an octave up, say) stay out.
        out_of_tune = {(k, bp) for k, progs in pitch.items() for bp, e in progs.items() if not plays_in_tune(e)}
        for k, bp in sorted(out_of_tune):
            heard = ", ".join("-" if v is None else f"{v:+.1f}" for v in pitch[k][bp][:8])
            print(f"left out {k} {bp}: sounds off its notes ({heard} st)", file=sys.stderr)
        clips = [c for c in clips if (c["source"], f"{c['bank']}:{c['program']}") not in out_of_tune]
        with open(os.path.join(out_dir, "delays.json"), "w") as f:
            json.dump(delays, f, indent=0, sort_keys=True)
        with open(os.path.join(out_dir, "pitch.json"), "w") as f:
            json.dump(pitch, f, indent=0, sort_keys=True)

        tasks = []
        groups = {}
        for c in clips:
            if c["program"] >= 0:
                groups.setdefault((c["source"], c["rate"], c["fx"]), []).append(c)
        for (key, rate, fx), members in sorted(groups.items(), key=lambda g: (g[0][0], g[0][1], str(g[0][2]))):
            for batch in chunks(members, lambda c: c["phrase"].end() + GAP, 600.0):
                tasks.append(("sf", out_dir, batch, (key, rate, fx, delays[key])))
        synth = [c for c in clips if c["program"] < 0]
        for batch in chunks(synth, lambda c: c["phrase"].end(), 300.0):
            tasks.append(("synth", out_dir, batch, None))
        # Sources and families mixed, so that the clips made so far are a fair sample.
        random.Random(args.seed).shuffle(tasks)
        done = []
        if args.resume:
            done = [t for t in tasks if all(os.path.exists(clip_path(out_dir, c, ".notes.csv")) for c in t[2])]
            tasks = [t for t in tasks if t not in done]
        info = {c["name"]: c for c in clips}
        seconds = {}
        listing = []
        finished = [[made(out_dir, c) for c in t[2]] for t in done]
        for results in itertools.chain(finished, pool.imap_unordered(render_task, tasks)):
            for name, length, *_ in results:
                c = info[name]
                listing.append(f"{name},{c['rate']},{c['source']},{c['family']},{c['program']},{c['split']}")
                seconds[(c["source"], c["family"])] = seconds.get((c["source"], c["family"]), 0.0) + length
            # The index always lists exactly the clips made so far.
            with open(os.path.join(out_dir, "index.csv.part"), "w") as f:
                f.write("name,rate,source,family,program,split\n" + "\n".join(sorted(listing)) + "\n")
            os.replace(os.path.join(out_dir, "index.csv.part"), os.path.join(out_dir, "index.csv"))
            print(f"{len(listing)}/{len(clips)} clips, {time.time() - started:.0f} s", file=sys.stderr)
    print("audio by source and family (minutes):", file=sys.stderr)
    for (src, fam), s in sorted(seconds.items()):
        print(f"  {src:16s} {fam:8s} {s / 60.0:7.1f}", file=sys.stderr)
    print(f"{sum(seconds.values()) / 3600.0:.2f} h of audio in {time.time() - started:.0f} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
