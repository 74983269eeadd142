#!/usr/bin/env python3
"""Renders the built-in instruments' recordings from a General MIDI SoundFont.

Each recording is one note written into a tiny MIDI file, rendered offline by
fluidsynth (reverb and chorus off: the application adds its own reverb), mixed
to mono, trimmed, faded, normalised and encoded as Ogg Vorbis by oggenc.
Standard library only, deterministic for a given SoundFont and tool versions.

    instrument-recordings.py SOUNDFONT OUTPUT_FOLDER
"""

import math
import os
import subprocess
import sys
import tempfile

from midiwav import midi_file, read_mono, write_mono

RATE = 44100
# Headroom for chords, overlapping release tails and the reverb, which adds
# gain of its own (the sampler's dry level reaches 1.2).
PITCHED_PEAK = 10 ** (-9.0 / 20.0)
DRUM_PEAK = 10 ** (-6.0 / 20.0)
QUALITY = "2"  # oggenc quality: plenty for mono notes, small files

# name, GM program (0-based), MIDI note
PITCHED = []
for stem, program in (("cello", 42), ("p", 0), ("s", 65)):
    for index, note in enumerate((48, 60, 72, 84), start=1):
        PITCHED.append((f"{stem}_{index}", program, note))

# name, General MIDI drum key (channel 10), longest length kept in seconds
DRUMS = (
    ("kick", 36, 2.0),  # Bass Drum 1
    ("snare", 38, 2.0),  # Acoustic Snare
    ("hat", 42, 0.5),  # Closed Hi-Hat
    ("crash", 49, 3.0),  # Crash Cymbal 1
)

PITCHED_SECONDS = 12.0  # longer than the sampler's 10-second limit on purpose
PITCHED_HOLD = 11.6  # key held this long; the rest is the release
VELOCITY = 100


def render(soundfont, midi_path, wav_path):
    subprocess.run(
        ["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", str(RATE), "-F", wav_path,
         soundfont, midi_path],
        check=True, stdout=subprocess.DEVNULL)


def trim_start(samples, threshold):
    """Drops the silence before the attack, keeping one millisecond."""
    for i, s in enumerate(samples):
        if abs(s) >= threshold:
            return samples[max(0, i - RATE // 1000):]
    return samples


def trim_end(samples, threshold):
    last = 0
    for i, s in enumerate(samples):
        if abs(s) >= threshold:
            last = i
    return samples[:last + 1]


def fade_out(samples, seconds):
    n = min(len(samples), int(seconds * RATE))
    for k in range(n):
        samples[len(samples) - n + k] *= 0.5 * (1.0 + math.cos(math.pi * (k + 1) / n))
    return samples


def normalise(samples, target):
    peak = max(abs(s) for s in samples) or 1.0
    return [s * target / peak for s in samples]


def fundamental_cents(samples, start, expected_hz, length=16384):
    """Where the fundamental lies, in cents from the expected frequency: the
    peak of the Hann-windowed spectrum within 1.5 semitones, found in 5-cent
    then 1-cent steps and refined by a parabola through the log magnitudes."""
    x = samples[start:start + length]
    n = len(x)
    windowed = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, v in enumerate(x)]

    def log_power(cents):
        coeff = 2 * math.cos(2 * math.pi * expected_hz * 2 ** (cents / 1200.0) / RATE)
        s1 = s2 = 0.0
        for v in windowed:
            s1, s2 = v + coeff * s1 - s2, s1
        return math.log(s1 * s1 + s2 * s2 - coeff * s1 * s2 + 1e-30)

    coarse = max(range(-150, 151, 5), key=log_power)
    best = max(range(coarse - 5, coarse + 6), key=log_power)
    a, b, c = log_power(best - 1), log_power(best), log_power(best + 1)
    curve = a - 2 * b + c
    return best + (0.5 * (a - c) / curve if curve < 0 else 0.0)


def tuning_cents(samples, note):
    """Median deviation of the fundamental from equal temperament over a few
    moments of the note."""
    expected = 440.0 * 2 ** ((note - 69) / 12.0)
    return sorted(fundamental_cents(samples, int(t * RATE), expected) for t in (0.3, 0.8, 1.6))[1]


def encode(wav_path, ogg_path):
    # a fixed stream serial number keeps reruns byte-identical
    subprocess.run(["oggenc", "-Q", "-q", QUALITY, "-s", "1", "-o", ogg_path, wav_path], check=True)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    soundfont, out_folder = sys.argv[1], sys.argv[2]
    os.makedirs(out_folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        def produce(name, events, end_seconds):
            mid, wav, mono = (os.path.join(tmp, name + ext) for ext in (".mid", ".wav", "-mono.wav"))
            with open(mid, "wb") as f:
                f.write(midi_file(events, end_seconds))
            render(soundfont, mid, wav)
            samples, _ = read_mono(wav)
            return samples, mono

        for name, program, note in PITCHED:
            # Rendered twice: the second time a pitch bend (two-semitone range)
            # corrects the SoundFont sample's own tuning, so the root is exact.
            cents = 0.0
            for attempt in range(2):
                bend = max(0, min(16383, round(8192 - cents / 200.0 * 8192)))
                events = [(0.0, bytes([0xC0, program])), (0.0, bytes([0xE0, bend & 0x7F, bend >> 7])),
                          (0.0, bytes([0x90, note, VELOCITY])), (PITCHED_HOLD, bytes([0x80, note, 0]))]
                samples, mono = produce(name, events, PITCHED_SECONDS + 0.5)
                samples = trim_start(samples, 0.001)[:int(PITCHED_SECONDS * RATE)]
                measured = tuning_cents(samples, note)
                if attempt == 0:
                    print(f"{name}: note {note}, SoundFont tuning {measured:+.1f} cents", end="")
                    cents = measured
                    if abs(cents) < 2.0:
                        break
                else:
                    print(f", corrected to {measured:+.1f} cents", end="")
            samples = normalise(fade_out(samples, 0.05), PITCHED_PEAK)
            print(f", {len(samples) / RATE:.2f} s")
            write_mono(mono, samples, RATE)
            encode(mono, os.path.join(out_folder, name + ".ogg"))

        for name, key, longest in DRUMS:
            events = [(0.0, bytes([0x99, key, VELOCITY])), (0.1, bytes([0x89, key, 0]))]
            samples, mono = produce(name, events, longest + 0.5)
            samples = trim_start(samples, 0.001)
            peak = max(abs(s) for s in samples)
            samples = trim_end(samples, peak * 10 ** (-60 / 20))
            # a hit cut short fades out gently, a complete one only at its very end
            fade = 0.3 if len(samples) > longest * RATE else 0.02
            samples = normalise(fade_out(samples[:int(longest * RATE)], fade), DRUM_PEAK)
            print(f"{name}: key {key}, {len(samples) / RATE:.2f} s")
            write_mono(mono, samples, RATE)
            encode(mono, os.path.join(out_folder, name + ".ogg"))


if __name__ == "__main__":
    main()
