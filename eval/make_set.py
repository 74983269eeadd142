#!/usr/bin/env python3
"""Builds the note-tracking evaluation set: mono 16-bit WAV clips with exact note ground truth.

Phrases are written as MIDI by this script and rendered with fluidsynth through the General MIDI
soundfonts that Debian packages (fluid-soundfont-gm, timgm6mb-soundfont,
musescore-general-soundfont-small; `bash tools/install-deps.sh --eval`), plus plucked strings
synthesised here. Every random choice is seeded, so the set is the same on every run.

    python3 eval/make_set.py OUT_DIR [--variant N] [--held-out]

--variant N shifts every phrase's random seed by N: the same recipes with other notes, a check that
figures tuned on the set hold on phrases nobody looked at (the README quotes --variant 7000).
--held-out renders the soundfont clips' recipes through csound-soundfont instead (no synthesised
clips): a source that no training data of the learned analysis comes from (tools/make-ear-data.py
never reads it). Clip names end in _csound.

OUT_DIR/NAME.wav       the clip (44.1 kHz, mono, 16 bit)
OUT_DIR/NAME.truth.csv onset_s,offset_s,note: note-on and note-off times plus the measured
                       rendering delay of that soundfont, instrument and note (note-on to the
                       first sample at a tenth of the note's peak, rendered alone)
OUT_DIR/set.csv        name,family,plucked,source,notes
Clips whose soundfont is missing are skipped with a message; the rest of the set is still made.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from midiwav import TICKS_PER_SECOND, midi_file, read_mono, ticks, write_mono  # noqa: E402

RATE = 44100

SOUNDFONTS = {
    "fluid": "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "tim": "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "muse": "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",
}
HELD_OUT = "csound"
HELD_OUT_SOUNDFONT = "/usr/share/sounds/sf2/sf_GMbank.sf2"  # csound-soundfont

# General MIDI programs (0-based).
NYLON, STEEL, CLEAN, DISTORTED = 24, 25, 27, 30
FINGERED_BASS, PICKED_BASS = 33, 34
CELLO, ALTO_SAX, TENOR_SAX, VOICE = 42, 65, 66, 53

# Playable ranges by family (MIDI notes).
RANGES = {
    "guitar": (40, 76),
    "bass": (28, 55),
    "cello": (36, 69),
    "sax": (49, 81),
    "tenor": (44, 76),
    "voice": (48, 72),
}


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# ---------------------------------------------------------------------------------------------
# Phrases: lists of notes (onset s, offset s, note, velocity) plus optional bend curves.


class Phrase:
    def __init__(self, bend_range=2):
        self.notes = []  # (onset, offset, note, velocity)
        self.bends = []  # (time, semitones) pitch-bend points, within +-bend_range semitones
        self.bend_range = bend_range
        self.controls = []  # (time, controller, value)

    def add(self, onset, offset, note, velocity):
        self.notes.append((onset, offset, note, velocity))

    def end(self):
        return max(n[1] for n in self.notes) + 1.0


def melody(rng, low, high, count, start=0.3, durations=(0.25, 0.375, 0.5, 0.75),
           articulation=0.85, velocities=(70, 110), gap_after=None, steps=(-5, -3, -2, -1, 1, 2, 3, 4, 5, 7, -7, 12, -12)):
    """A random walk through the range with mixed note lengths."""
    p = Phrase()
    t = start
    note = rng.randint(low + 4, high - 4)
    for i in range(count):
        d = rng.choice(durations)
        v = rng.randint(*velocities)
        p.add(t, t + d * articulation, note, v)
        t += d
        if gap_after and i % gap_after == gap_after - 1:
            t += 0.4
        for _ in range(20):
            n = note + rng.choice(steps)
            if low <= n <= high:
                note = n
                break
    return p


def repeats(rng, low, high, groups, per_group, interval):
    """Fast repeated notes: the same note several times in a row, then another."""
    p = Phrase()
    t = 0.3
    for _ in range(groups):
        note = rng.randint(low, high)
        for _ in range(per_group):
            p.add(t, t + interval * 0.8, note, rng.randint(80, 115))
            t += interval
        t += 0.25
    return p


def let_ring(rng, low, high, count, spacing=0.3, ring=1.2):
    """Arpeggios whose notes keep sounding under the next ones."""
    p = Phrase()
    t = 0.3
    chord_roots = [low + 2, low + 7, low + 5, low + 9]
    i = 0
    while len(p.notes) < count:
        root = chord_roots[i % len(chord_roots)]
        for interval in (0, 7, 12, 16, 19, 12):
            note = min(root + interval, high)
            p.add(t, t + ring, note, rng.randint(75, 110))
            t += spacing
            if len(p.notes) >= count:
                break
        i += 1
    return p


def legato(rng, low, high, count, step=0.22):
    """Each note ends exactly where the next begins."""
    p = melody(rng, low, high, count, durations=(step, step * 2), articulation=1.0,
               steps=(-2, -1, 1, 2, 3, -3))
    return p


def with_bends(p, rng, every=4, depth=(1.0, 2.0)):
    """Bend every few notes up and back; the note is the one played before the bend."""
    for i, (on, off, note, vel) in enumerate(p.notes):
        if i % every == every - 1 and off - on > 0.3:
            d = rng.choice(depth)
            length = off - on
            for k in range(0, 21):
                x = k / 20.0
                shape = min(1.0, x * 3.0) * min(1.0, (1.0 - x) * 3.0)
                p.bends.append((on + 0.05 + x * (length - 0.1), d * shape))
            p.bends.append((off, 0.0))
    return p


def with_vibrato(p, depth=0.3, rate=5.5):
    """Vibrato through pitch bends, starting 0.2 s into each note."""
    for on, off, _, _ in p.notes:
        t = on + 0.2
        while t < off:
            p.bends.append((t, depth * math.sin(2.0 * math.pi * rate * (t - on - 0.2))))
            t += 0.02
        p.bends.append((off, 0.0))
    return p


def with_quiet(p, rng, share=0.4, velocities=(25, 45)):
    notes = []
    for on, off, note, vel in p.notes:
        if rng.random() < share:
            vel = rng.randint(*velocities)
        notes.append((on, off, note, vel))
    p.notes = notes
    return p


# ---------------------------------------------------------------------------------------------
# MIDI and WAV files


def phrase_events(phrase, program, start=0.0, bank=0, reset=False):
    """(seconds, order, bytes) events of one phrase on channel 1, shifted by start seconds; order
    breaks ties between events on the same tick. reset: select the bank and centre the pitch bend
    first, for a phrase that follows another in the same file."""
    range_msb = phrase.bend_range
    events = [(start, 0, bytes([0xB0, 0, bank]))] if reset else []
    events.append((start, 0, bytes([0xC0, program])))
    events.append((start, 0, bytes([0xB0, 101, 0])))  # pitch-bend range in semitones
    events.append((start, 0, bytes([0xB0, 100, 0])))
    events.append((start, 0, bytes([0xB0, 6, range_msb])))
    events.append((start, 0, bytes([0xB0, 38, 0])))
    if reset:
        events.append((start, 0, bytes([0xE0, 0x00, 0x40])))
    for on, off, note, vel in phrase.notes:
        # Note-offs sort before note-ons at the same tick, so legato notes do not cut each other.
        events.append((start + on, 2, bytes([0x90, note, vel])))
        events.append((start + off, 1, bytes([0x80, note, 64])))
    for t, semis in phrase.bends:
        value = max(0, min(16383, 8192 + int(round(semis / range_msb * 8191))))
        events.append((start + t, 0, bytes([0xE0, value & 0x7F, value >> 7])))
    for t, controller, value in phrase.controls:
        events.append((start + t, 0, bytes([0xB0, controller, value])))
    if reset and not any(c == 1 for _, c, _ in phrase.controls):
        events.append((start, 0, bytes([0xB0, 1, 0])))
    return events


def write_events(path, events, end):
    events = sorted(events, key=lambda e: (ticks(e[0]), e[1]))
    tempo = (0.0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))
    with open(path, "wb") as f:
        f.write(midi_file([tempo] + [(seconds, data) for seconds, _, data in events], end))


def write_midi(path, phrase, program):
    write_events(path, phrase_events(phrase, program), phrase.end())


def read_wav_mono(path):
    samples, rate = read_mono(path)
    assert rate == RATE
    return samples


def write_wav(path, samples):
    write_mono(path, samples, RATE)


def render(soundfont, midi_path, wav_path, reverb):
    subprocess.run(
        ["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-R", "1" if reverb else "0", "-C", "0",
         "-o", "synth.reverb.level=0.6", "-o", "synth.reverb.room-size=0.6",
         "-F", wav_path, "-T", "wav", "-O", "s16", soundfont, midi_path],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# A note counts as started when it first reaches this share of its peak. Some samples open with a
# quiet lead-in (a pick or finger noise, up to 40 ms before the pitched attack on one bass
# soundfont); a lower threshold would put those notes' onsets before anything with a pitch sounds.
ONSET_SHARE = 0.1
PROBE_SPACING = 2.0


def probe_phrase(notes):
    """Each note alone at velocity 100, PROBE_SPACING apart: what onset_delays measures."""
    p = Phrase()
    for i, note in enumerate(notes):
        start = 0.5 + i * PROBE_SPACING
        p.add(start, start + 1.0, note, 100)
    return p


def onset_delays(x, notes, rate, start=0.0):
    """Seconds from each probe note's note-on to its onset in x, the rendering of probe_phrase(notes)
    from start seconds on, by note."""
    delays = {}
    for i, note in enumerate(notes):
        begin = int((start + 0.5 + i * PROBE_SPACING) * rate)
        window = x[begin:begin + int(1.2 * rate)]
        if hasattr(window, "tolist"):
            window = window.tolist()
        peak = max((abs(v) for v in window), default=0.0)
        delays[note] = 0.0
        if peak > 0.0:
            for k, v in enumerate(window):
                if abs(v) >= ONSET_SHARE * peak:
                    delays[note] = k / rate
                    break
    return delays


def rendering_delays(soundfont, program, notes, tmp):
    """Seconds from each note's note-on to its onset, rendered alone at velocity 100, by note."""
    notes = sorted(set(notes))
    mid = os.path.join(tmp, "probe.mid")
    wav = os.path.join(tmp, "probe.wav")
    write_midi(mid, probe_phrase(notes), program)
    render(soundfont, mid, wav, False)
    return onset_delays(read_wav_mono(wav), notes, RATE)


# ---------------------------------------------------------------------------------------------
# Plucked-string synthesis (one string, retuned and re-plucked for each note)


def pluck_render(phrase, seed, brightness=0.5, body=0.35, ring_loss=0.9985, damp_loss=0.96):
    rng = random.Random(seed)
    size = 8192
    line = [0.0] * size
    write = 0
    length = int(phrase.end() * RATE)
    out = [0.0] * length
    notes = sorted(phrase.notes)
    k = 0
    period = RATE / midi_hz(notes[0][2])
    off = 0.0
    lp = 0.0
    loss = damp_loss
    for n in range(length):
        t = n / RATE
        while k < len(notes) and t >= notes[k][0]:
            on, off, note, vel = notes[k]
            for i in range(size):
                line[i] *= 0.1
            period = RATE / midi_hz(note)
            burst = int(period)
            amp = (vel / 127.0) ** 1.5
            prev = 0.0
            for i in range(burst):
                prev = brightness * prev + (1.0 - brightness) * rng.uniform(-1.0, 1.0)
                line[(write - burst + i) % size] += amp * prev * 2.0
            k += 1
        loss = ring_loss if t < off else damp_loss
        d = period - 0.5
        i = int(d)
        frac = d - i
        a = line[(write - i) % size]
        b = line[(write - i - 1) % size]
        c = line[(write - i - 2) % size]
        y = loss * 0.5 * ((a + frac * (b - a)) + (b + frac * (c - b)))
        line[write] = y
        write = (write + 1) % size
        lp += body * (y - lp)
        out[n] = lp
    return out


# ---------------------------------------------------------------------------------------------
# Effects


def add_noise(x, snr_db, seed):
    """White noise at the given ratio of the clip's mean power to the noise power."""
    rng = random.Random(seed)
    power = sum(v * v for v in x) / max(1, len(x))
    sigma = math.sqrt(power / 10.0 ** (snr_db / 10.0))
    return [v + rng.gauss(0.0, sigma) for v in x]


def add_reverb(x, wet=0.25):
    """Small Schroeder room: four combs and two all-passes."""
    combs = [(1116, 0.80), (1188, 0.79), (1277, 0.78), (1356, 0.77)]
    out = [0.0] * len(x)
    for delay, g in combs:
        buf = [0.0] * delay
        j = 0
        for n, v in enumerate(x):
            y = buf[j]
            buf[j] = v + g * y
            j = j + 1 if j + 1 < delay else 0
            out[n] += y * 0.25
    for delay, g in ((556, 0.5), (441, 0.5)):
        buf = [0.0] * delay
        j = 0
        for n in range(len(out)):
            b = buf[j]
            v = out[n]
            buf[j] = v + g * b
            out[n] = b - g * v
            j = j + 1 if j + 1 < delay else 0
    return [a + wet * b for a, b in zip(x, out)]


def normalise(x, peak=0.7):
    m = max(abs(v) for v in x) or 1.0
    return [v * peak / m for v in x]


# ---------------------------------------------------------------------------------------------
# The set


def clips(variant=0):
    """(name, family, plucked, source, program or None, phrase, effects)."""
    c = []

    def r(seed):
        return random.Random(seed + variant)

    g = RANGES["guitar"]
    b = RANGES["bass"]
    c.append(("nylon_melody_fluid", "guitar", True, "fluid", NYLON, melody(r(1), g[0], g[1], 30), {}))
    c.append(("nylon_letring_muse", "guitar", True, "muse", NYLON, let_ring(r(2), g[0], g[1], 30), {}))
    c.append(("nylon_reverb_tim", "guitar", True, "tim", NYLON, melody(r(3), g[0], g[1], 28), {"reverb": True}))
    c.append(("steel_repeats_fluid", "guitar", True, "fluid", STEEL, repeats(r(4), 45, 70, 8, 4, 0.12), {}))
    c.append(("steel_quiet_tim", "guitar", True, "tim", STEEL, with_quiet(melody(r(5), g[0], g[1], 30), r(55)), {}))
    c.append(("steel_letring_fluid", "guitar", True, "fluid", STEEL, let_ring(r(6), g[0], g[1], 30, 0.25, 0.9), {}))
    c.append(("clean_legato_fluid", "guitar", True, "fluid", CLEAN, legato(r(7), g[0], g[1], 30), {}))
    c.append(("clean_bends_muse", "guitar", True, "muse", CLEAN, with_bends(melody(r(8), g[0], g[1], 26, durations=(0.5, 0.75)), r(88)), {}))
    c.append(("clean_noise_tim", "guitar", True, "tim", CLEAN, melody(r(9), g[0], g[1], 28), {"noise": 20}))
    c.append(("distorted_riff_fluid", "guitar", True, "fluid", DISTORTED, melody(r(10), 40, 60, 30, durations=(0.25, 0.5)), {}))
    c.append(("distorted_lead_muse", "guitar", True, "muse", DISTORTED, with_vibrato(melody(r(11), 52, 76, 24, durations=(0.5, 0.75)), 0.25), {}))
    c.append(("bass_fingered_fluid", "bass", True, "fluid", FINGERED_BASS, melody(r(12), b[0], b[1], 30, durations=(0.375, 0.5, 0.75)), {}))
    c.append(("bass_picked_muse", "bass", True, "muse", PICKED_BASS, melody(r(13), b[0], b[1], 30, durations=(0.25, 0.375, 0.5)), {}))
    c.append(("bass_low_tim", "bass", True, "tim", FINGERED_BASS, melody(r(14), 28, 40, 30, durations=(0.375, 0.5, 0.75)), {}))
    c.append(("bass_low_fluid", "bass", True, "fluid", PICKED_BASS, repeats(r(15), 28, 38, 8, 3, 0.25), {}))
    c.append(("cello_legato_fluid", "cello", False, "fluid", CELLO, with_vibrato(legato(r(16), 36, 69, 24, 0.4), 0.2), {}))
    c.append(("cello_muse", "cello", False, "muse", CELLO, melody(r(17), 36, 69, 24, durations=(0.5, 0.75, 1.0)), {}))
    c.append(("sax_alto_fluid", "sax", False, "fluid", ALTO_SAX, with_vibrato(melody(r(18), *RANGES["sax"], 28), 0.2), {}))
    c.append(("sax_tenor_tim", "sax", False, "tim", TENOR_SAX, melody(r(19), *RANGES["tenor"], 28), {"noise": 25}))
    c.append(("voice_fluid", "voice", False, "fluid", VOICE, with_vibrato(melody(r(20), *RANGES["voice"], 24, durations=(0.5, 0.75, 1.0)), 0.3), {}))
    c.append(("voice_muse", "voice", False, "muse", VOICE, melody(r(21), *RANGES["voice"], 24, durations=(0.5, 0.75)), {"reverb": True}))
    c.append(("pluck_guitar_synth", "guitar", True, "synth", None, melody(r(22), g[0], g[1], 32), {}))
    c.append(("pluck_noise_synth", "guitar", True, "synth", None, with_quiet(melody(r(23), g[0], g[1], 30), r(233)), {"noise": 18}))
    c.append(("pluck_bass_synth", "bass", True, "synth", None, melody(r(24), 28, 48, 30, durations=(0.375, 0.5, 0.75)), {}))
    c.append(("pluck_reverb_synth", "guitar", True, "synth", None, repeats(r(25), 45, 72, 8, 4, 0.14), {"synth_reverb": True}))
    return c


def held_out(listing):
    """The soundfont clips of a listing, rendered through the held-out soundfont instead."""
    out = []
    names = set()
    for name, family, plucked, source, program, phrase, fx in listing:
        if source == "synth":
            continue
        stem = name.rsplit("_", 1)[0]
        name, k = f"{stem}_{HELD_OUT}", 1
        while name in names:  # two soundfonts' clips of one recipe: bass_low, bass_low2
            k += 1
            name = f"{stem}{k}_{HELD_OUT}"
        names.add(name)
        out.append((name, family, plucked, HELD_OUT, program, phrase, fx))
    return out


def main():
    args = sys.argv[1:]
    variant = 0
    keep_out = "--held-out" in args
    if keep_out:
        args.remove("--held-out")
    if len(args) == 3 and args[1] == "--variant":
        variant = int(args[2])
        args = args[:1]
    if len(args) != 1:
        print(__doc__)
        return 2
    out_dir = args[0]
    chosen = held_out(clips(variant)) if keep_out else clips(variant)
    os.makedirs(out_dir, exist_ok=True)
    listing = ["name,family,plucked,source,notes"]
    total = 0
    with tempfile.TemporaryDirectory() as tmp:
        for index, (name, family, plucked, source, program, phrase, fx) in enumerate(chosen):
            if source == "synth":
                x = pluck_render(phrase, 1000 + index, brightness=0.3 if family == "bass" else 0.5)
                delay = {}
                if fx.get("synth_reverb"):
                    x = add_reverb(x)
            else:
                sf = HELD_OUT_SOUNDFONT if source == HELD_OUT else SOUNDFONTS[source]
                if not os.path.exists(sf):
                    print(f"skipping {name}: {sf} is not installed", file=sys.stderr)
                    continue
                delay = rendering_delays(sf, program, [n for _, _, n, _ in phrase.notes], tmp)
                mid = os.path.join(tmp, name + ".mid")
                wav = os.path.join(tmp, name + ".wav")
                write_midi(mid, phrase, program)
                render(sf, mid, wav, fx.get("reverb", False))
                x = read_wav_mono(wav)
            x = normalise(x)
            if "noise" in fx:
                x = normalise(add_noise(x, fx["noise"], 500 + index))
            write_wav(os.path.join(out_dir, name + ".wav"), x)
            with open(os.path.join(out_dir, name + ".truth.csv"), "w") as f:
                f.write("onset_s,offset_s,note\n")
                for on, off, note, _ in sorted(phrase.notes):
                    # Times on the MIDI file's tick grid, as rendered.
                    on_t = ticks(on) / TICKS_PER_SECOND + delay.get(note, 0.0)
                    off_t = ticks(off) / TICKS_PER_SECOND + delay.get(note, 0.0)
                    f.write(f"{on_t:.6f},{off_t:.6f},{note}\n")
            listing.append(f"{name},{family},{int(plucked)},{source},{len(phrase.notes)}")
            total += len(phrase.notes)
            spread = sorted(delay.values()) or [0.0]
            print(f"{name}: {len(phrase.notes)} notes, {len(x) / RATE:.1f} s, "
                  f"delay {spread[0] * 1000:.1f}-{spread[-1] * 1000:.1f} ms", file=sys.stderr)
    with open(os.path.join(out_dir, "set.csv"), "w") as f:
        f.write("\n".join(listing) + "\n")
    print(f"{len(listing) - 1} clips, {total} notes in {out_dir}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
