#!/usr/bin/env python3
"""Turns ludra-convert's --tracker-events listing (sample index, time in ms, three hex bytes per
line) on standard input into onset_s,offset_s,note lines for eval/score.py. A note sounding at the
end is closed at the last event's time."""
import sys

notes = []
sounding = None
last = 0.0
for line in sys.stdin:
    parts = line.split()
    if len(parts) < 5:
        continue
    try:
        t = float(parts[1]) / 1000.0
        status, data1, data2 = (int(p, 16) for p in parts[2:5])
    except ValueError:
        continue
    last = t
    if status & 0xF0 == 0x80 and sounding is not None:
        notes[sounding][1] = t
        sounding = None
    elif status & 0xF0 == 0x90 and data2 > 0:
        notes.append([t, -1.0, data1])
        sounding = len(notes) - 1
if sounding is not None:
    notes[sounding][1] = last
print("onset_s,offset_s,note")
for on, off, note in notes:
    print(f"{on:.6f},{off:.6f},{note}")
