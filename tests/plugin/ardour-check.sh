#!/usr/bin/env bash
# The plug-ins in Ardour, headless (ardour7-lua, the "None (Dummy)" backend):
#   ardour-check.sh LV2_FOLDER VST3_BUNDLE LV2_URI LUDRA_CONVERT PHRASE.wav
# A session (ardour-session.lua) puts the LV2 and the VST3 on a mono and a stereo audio track, each
# with strict I/O and in recording mode, and records each one's MIDI output into a MIDI track while
# the tracks play the phrase's first seconds. Ardour's Lua cannot import audio without its editor,
# so the first pass records a blank take and the take's files then get the phrase. Every track must
# record the converter's notes, each note-on within 1 ms of the sample where the converter's tracker
# saw its attack begin. Nothing may be written into the user's folders.
set -euo pipefail

LV2_FOLDER=$(realpath "$1")
VST3_BUNDLE=$(realpath "$2")
URI=$3
CONVERT=$(realpath "$4")
PHRASE=$(realpath "$5")
HERE=$(dirname "$(realpath "$0")")
PERIOD=256
LENGTH=4.5 # seconds of the phrase: its first notes, for a short check
ROLL=5 # seconds the session rolls: that much and the last note's end

# shellcheck source=../e2e/jack-steps.sh
source "$HERE/../e2e/jack-steps.sh"
require ardour7-lua python3 timeout
enter_work_folder
mkdir -p "$HOME/.vst3"
ln -s "$VST3_BUNDLE" "$HOME/.vst3/"
# Ardour's own scanner indexes the VST3 as its editor would; the session reads that index.
LD_LIBRARY_PATH=/usr/lib/ardour7 bounded 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/LudraKova.vst3" \
  >scan.log 2>&1 || fail "Ardour's VST3 scanner failed"
# The system folder too: hosts learn the plug-in classes from the LV2 specification there.
export LV2_PATH=$LV2_FOLDER:/usr/lib/lv2

RATE=$(bounded 60 python3 - "$PHRASE" "$LENGTH" phrase.wav <<'PY'
import sys, wave
src = wave.open(sys.argv[1])
rate = src.getframerate()
frames = src.readframes(int(float(sys.argv[2]) * rate))
out = wave.open(sys.argv[3], "wb")
out.setparams(src.getparams())
out.writeframes(frames)
print(rate)
PY
)
# The converter, an application of its own, marks its folder: it gets a home of its own.
HOME=$WORK/tool-home bounded 300 "$CONVERT" phrase.wav --block $PERIOD --tracker-events --format csv >tracker.csv 2>convert.log ||
  fail "ludra-convert failed"
HOME=$WORK/tool-home bounded 300 "$CONVERT" phrase.wav --block $PERIOD --events --format csv >notes.csv 2>>convert.log || fail "ludra-convert failed"

export LUDRA_SESSION=$WORK/session LUDRA_RATE=$RATE LUDRA_PERIOD=$PERIOD LUDRA_LV2_URI=$URI
export LUDRA_VST3_NAME="Ludra Kova" LUDRA_SECONDS=$ROLL
LUDRA_PASS=blank bounded 90 ardour7-lua "$HERE/ardour-session.lua" >blank.log 2>&1 || fail "making the session failed"
grep -q "^FAIL" blank.log && fail "$(grep "^FAIL" blank.log)"

# The blank takes (one file per channel, 32-bit float) get the phrase, sample for sample.
bounded 60 python3 - phrase.wav "$WORK"/session/interchange/*/audiofiles <<'PY' || fail "no takes to fill"
import array, glob, struct, sys, wave
src = wave.open(sys.argv[1])
pcm = array.array("h", src.readframes(src.getnframes()))
phrase = [x / 32768.0 for x in pcm]
takes = glob.glob(sys.argv[2] + "/*.wav")
assert len(takes) == 6, takes  # two mono tracks, two stereo tracks
for path in takes:
    data = bytearray(open(path, "rb").read())
    pos = 12
    while pos < len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"data":
            frames = size // 4
            samples = (phrase + [0.0] * frames)[:frames]
            data[pos + 8:pos + 8 + 4 * frames] = struct.pack("<%df" % frames, *samples)
            break
        pos += 8 + size + (size & 1)
    open(path, "wb").write(data)
PY
rm -rf "$WORK"/session/peaks
LUDRA_PASS=play bounded 90 ardour7-lua "$HERE/ardour-session.lua" >play.log 2>&1 || fail "playing the session failed"
grep -q "^FAIL" play.log && fail "$(grep "^FAIL" play.log)"

bounded 60 python3 - tracker.csv notes.csv play.log "$RATE" <<'PY' || fail "Ardour's recorded MIDI does not match the converter's notes"
import csv, sys
rate = int(sys.argv[4])
attacks = [int(r["attack_sample"]) for r in csv.DictReader(open(sys.argv[1])) if r["attack_sample"]]
pitches = [int(r["note"]) for r in csv.DictReader(open(sys.argv[2]))]
recorded = {}
for line in open(sys.argv[3]):
    if line.startswith("note "):
        _, track, pitch, onset = line.split()[:4]
        recorded.setdefault(track, []).append((float(onset), int(pitch)))
ok = len(recorded) == 4
for track in ("lv2-mono-midi", "lv2-stereo-midi", "vst3-mono-midi", "vst3-stereo-midi"):
    notes = sorted(recorded.get(track, []))
    got = [p for _, p in notes]
    if got != pitches:
        print(f"{track}: pitches {got}, the converter's {pitches}")
        ok = False
        continue
    worst = max(abs(o - a) for (o, _), a in zip(notes, attacks)) / rate * 1000.0
    print(f"{track}: {len(notes)} notes, largest distance from the attack {worst:.2f} ms")
    ok = ok and worst <= 1.0
sys.exit(0 if ok else 1)
PY

rm -rf "$HOME/.config/ardour7" "$HOME/.cache/ardour7" "$HOME/.vst3"
made=$(find "$HOME" -mindepth 1 -not -name .config -not -name .cache | sed "s|^$HOME/||")
[[ -z $made ]] || fail "something wrote into the home folder: $made"
echo "PASS"
