"""MIDI and WAV files for the scripts that render General MIDI soundfonts with fluidsynth (the
built-in instruments' recordings, the evaluation set). Standard library only."""

import array
import struct
import sys
import wave

TICKS_PER_SECOND = 960  # 480 ticks per quarter note at the default 120 bpm


def ticks(seconds):
    return round(seconds * TICKS_PER_SECOND)


def vlq(value):
    """A MIDI variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(events, end_seconds):
    """events: (seconds, bytes) in time order; returns a format-0 file that ends at end_seconds."""
    track = b""
    now = 0
    for seconds, data in events + [(end_seconds, b"\xff\x2f\x00")]:
        tick = ticks(seconds)
        track += vlq(tick - now) + data
        now = tick
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_SECOND // 2)
    return header + b"MTrk" + struct.pack(">I", len(track)) + track


def read_mono(wav_path):
    """The 16-bit file's samples, its channels mixed; and its rate."""
    with wave.open(wav_path, "rb") as w:
        assert w.getsampwidth() == 2, "fluidsynth wrote an unexpected sample format"
        channels = w.getnchannels()
        rate = w.getframerate()
        frames = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder != "little":
        frames.byteswap()
    return [sum(frames[i:i + channels]) / (channels * 32768.0) for i in range(0, len(frames), channels)], rate


def write_mono(wav_path, samples, rate):
    pcm = array.array("h", (max(-32767, min(32767, round(s * 32767.0))) for s in samples))
    if sys.byteorder != "little":
        pcm.byteswap()
    with wave.open(wav_path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
