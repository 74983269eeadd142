#!/usr/bin/env python3
"""Synthesises the bundled example: a short monophonic guitar-like phrase.

Plucked-string (Karplus-Strong) synthesis with a fractional delay line, so the
string can be bent and hammered on without a new pluck. Deterministic: the
same file comes out on every run. Pure standard library.

    python3 tools/make-example-phrase.py examples/guitar-phrase.wav
"""
import math
import random
import struct
import sys
import wave

RATE = 44100


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# (start s, duration s, midi note, kind, bend semitones)
# kind: "pluck" excites the string, "legato" changes pitch without a new pluck
PHRASE = [
    (0.30, 0.55, 45, "pluck", 0.0),
    (0.90, 0.55, 48, "pluck", 0.0),
    (1.50, 0.55, 52, "pluck", 0.0),
    (2.10, 1.10, 57, "pluck", 2.0),   # whole-tone bend up and back
    (3.40, 0.30, 55, "pluck", 0.0),
    (3.70, 0.30, 57, "legato", 0.0),  # hammer-on run
    (4.00, 0.30, 59, "legato", 0.0),
    (4.30, 0.30, 60, "legato", 0.0),
    (4.60, 0.70, 62, "pluck", 0.0),
    (5.40, 0.45, 64, "pluck", 0.0),
    (5.90, 0.45, 62, "pluck", 0.0),
    (6.40, 0.45, 60, "pluck", 0.0),
    (6.90, 0.80, 57, "pluck", 1.0),   # half-tone bend
    (7.80, 0.40, 52, "pluck", 0.0),
    (8.25, 1.60, 45, "pluck", 0.0),   # low note with vibrato, rings out
]
LENGTH = 10.5
# Pluck strengths, so the phrase spans a range of velocities.
DYNAMICS = [0.9, 0.8, 0.7, 1.0, 0.35, 0.6, 0.6, 0.6, 0.8, 0.25, 0.45, 0.65, 1.0, 0.4, 0.85]


def render():
    rng = random.Random(20261214)
    size = 4096
    line = [0.0] * size
    write = 0
    out = [0.0] * int(LENGTH * RATE)
    events = sorted(PHRASE)
    ev = 0
    period = RATE / midi_hz(events[0][2])
    loss = 0.996
    current = None
    lp = 0.0
    for n in range(len(out)):
        t = n / RATE
        while ev < len(events) and t >= events[ev][0]:
            current = events[ev]
            start, dur, note, kind, bend = current
            if kind == "pluck":
                # Damp the old vibration, then fill the line with a soft burst.
                p = RATE / midi_hz(note)
                burst = int(p)
                for i in range(size):
                    line[i] *= 0.05
                prev = 0.0
                amp = DYNAMICS[ev % len(DYNAMICS)]
                for i in range(burst):
                    x = rng.uniform(-1.0, 1.0)
                    prev = 0.6 * prev + 0.4 * x  # picked with a soft plectrum
                    line[(write - burst + i) % size] += amp * prev
            else:
                # A hammer-on adds a small knock to the string.
                for i in range(40):
                    line[(write - 1 - i) % size] += 0.25 * rng.uniform(-1.0, 1.0)
            ev += 1
        if current is not None:
            start, dur, note, kind, bend = current
            rel = t - start
            semis = 0.0
            if bend:
                # Rise over 0.25 s, hold, fall back in the last 0.3 s.
                up = min(1.0, rel / 0.25)
                down = min(1.0, max(0.0, (start + dur - t) / 0.3))
                semis = bend * min(up, down)
            if note == 45 and rel > 0.4:
                semis = 0.25 * math.sin(2.0 * math.pi * 5.5 * (rel - 0.4)) * min(1.0, rel - 0.4)
            period = RATE / (midi_hz(note) * 2.0 ** (semis / 12.0))
            # Let the note decay faster once its written duration is over.
            loss = 0.9985 if rel < dur else 0.985
        d = period - 0.5
        i = int(d)
        frac = d - i
        a = line[(write - i) % size]
        b = line[(write - i - 1) % size]
        delayed = a + frac * (b - a)
        c = line[(write - i - 2) % size]
        delayed2 = b + frac * (c - b)
        y = loss * 0.5 * (delayed + delayed2)
        line[write] = y
        write = (write + 1) % size
        lp += 0.35 * (y - lp)  # body: gentle low-pass
        out[n] = lp
    peak = max(abs(v) for v in out) or 1.0
    scale = 0.4 / peak
    return [v * scale for v in out]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "examples/guitar-phrase.wav"
    samples = render()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(v * 32767))) for v in samples))


if __name__ == "__main__":
    main()
