"""The learned ear's front end in numpy: the same numbers the tracker library computes live
(src/tracker/EarResampler, EarFrontend), so the network is trained on what it will hear.

Audio at any rate is resampled causally to 16 kHz; every hop of 64 samples (4 ms) three spectra of
different lengths end at the newest sample, are read at log-spaced frequencies (3 per semitone from
D#1), taken as logarithms relative to the loudest value of the hop and stacked by harmonics per
candidate note by the network (tools/train-ear.py).
"""
import math

import numpy as np

RATE = 16000
HOP = 64
WINDOWS = (256, 512, 1024)
FALL = 32
BINS_PER_SEMITONE = 3
LOWEST_BIN_NOTE = 27
NUM_BINS = 276
EPS = 1e-5
FLOOR = -12.0
# Resampler: windowed sinc, half-width in output samples, cut-off below the analysis Nyquist.
HALF_WIDTH = 8
CUTOFF_HZ = 7000.0
MAX_PHASES = 2048


def _gcd(a, b):
    while b:
        a, b = b, a % b
    return a


def resampler_layout(rate):
    """Taps either side (in input samples), number of phases and the kernel table (phases, 2W)."""
    half = int(math.ceil(HALF_WIDTH * rate / RATE))
    phases = min(RATE // _gcd(rate, RATE), MAX_PHASES)
    cutoff = min(CUTOFF_HZ, 0.45 * rate) / rate  # cycles per input sample
    table = np.zeros((phases, 2 * half), dtype=np.float64)
    for p in range(phases):
        frac = p / phases
        for j in range(2 * half):
            t = (j - half + 1) - frac  # input index (floor + j - half + 1) minus the exact position
            x = 2.0 * cutoff * t
            s = 1.0 if t == 0 else math.sin(math.pi * x) / (math.pi * x)
            u = t / half
            w = 0.5 + 0.5 * math.cos(math.pi * u) if abs(u) < 1.0 else 0.0
            table[p, j] = s * w
        table[p] /= table[p].sum()
    return half, phases, table.astype(np.float32)


def resample(x, rate):
    """Output n sits at input position n * rate / 16000 and is known once input floor(pos) + half
    has arrived. Returns the output samples that the whole input makes known."""
    half, phases, table = resampler_layout(rate)
    x = np.asarray(x, dtype=np.float32)
    # Output n is ready at input sample floor(n*rate/RATE) + half; keep those within the input.
    count = 0
    if len(x) > half:
        count = ((len(x) - 1 - half) * RATE) // rate + 1
        while count > 0 and ((count - 1) * rate) // RATE + half > len(x) - 1:
            count -= 1
    n = np.arange(count, dtype=np.int64)
    num = n * rate
    base = num // RATE
    phase = ((num % RATE) * phases) // RATE
    idx = base[:, None] + np.arange(-half + 1, half + 1)[None, :]
    padded = np.concatenate([np.zeros(2 * half, dtype=np.float32), x])
    gathered = padded[idx + 2 * half]
    taps = table[phase]
    # Summed in tap order, as the C++ does.
    y = np.zeros(count, dtype=np.float32)
    for j in range(2 * half):
        y += gathered[:, j] * taps[:, j]
    return y


def window(n):
    rise = n - FALL
    w = np.empty(n, dtype=np.float64)
    i = np.arange(rise)
    w[:rise] = np.sin(0.5 * math.pi * (i + 0.5) / rise) ** 2
    j = np.arange(FALL)
    w[rise:] = np.cos(0.5 * math.pi * (j + 0.5) / FALL) ** 2
    return (w / w.sum()).astype(np.float32)


def bin_positions(n):
    """Fractional FFT bin of every log-frequency bin for an FFT of n points."""
    k = np.arange(NUM_BINS, dtype=np.float64)
    freq = 440.0 * 2.0 ** ((LOWEST_BIN_NOTE + k / BINS_PER_SEMITONE - 69.0) / 12.0)
    pos = freq * n / RATE
    whole = np.floor(pos).astype(np.int64)
    return whole, (pos - whole).astype(np.float32)


def frames(y):
    """Number of complete hops in y."""
    return len(y) // HOP


def features(y, first=0, count=None):
    """(hops, 3, NUM_BINS) relative log spectra and (hops, 3) levels for the hops of y."""
    total = frames(y)
    if count is None:
        count = total - first
    spectra = np.zeros((count, len(WINDOWS), NUM_BINS), dtype=np.float32)
    levels = np.zeros((count, len(WINDOWS)), dtype=np.float32)
    longest = max(WINDOWS)
    padded = np.concatenate([np.zeros(longest, dtype=np.float32), np.asarray(y, dtype=np.float32)])
    ends = (np.arange(first, first + count) + 1) * HOP + longest  # one past the newest sample
    logs = []
    for n in WINDOWS:
        idx = ends[:, None] - n + np.arange(n)[None, :]
        seg = padded[idx]
        seg = seg - seg.mean(axis=1, keepdims=True, dtype=np.float64).astype(np.float32)
        spec = np.abs(np.fft.rfft(seg * window(n)[None, :], axis=1)).astype(np.float32)
        whole, frac = bin_positions(n)
        mag = (1.0 - frac)[None, :] * spec[:, whole] + frac[None, :] * spec[:, whole + 1]
        logs.append(np.log(mag + np.float32(EPS)).astype(np.float32))
    stacked = np.stack(logs, axis=1)
    peak = stacked.max(axis=2)
    ref = peak.max(axis=1)
    spectra[:] = (np.maximum(stacked - ref[:, None, None], FLOOR) + 6.0) / 6.0
    levels[:] = (peak + 5.0) / 5.0
    return spectra, levels


def clip_features(x, rate):
    y = resample(x, rate)
    return features(y)


def hop_ready_sample(hop, rate):
    """Input sample index at which hop's newest analysis sample becomes known (its decisions)."""
    half = int(math.ceil(HALF_WIDTH * rate / RATE))
    newest = (hop + 1) * HOP - 1
    return (newest * rate) // RATE + half
