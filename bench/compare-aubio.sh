#!/usr/bin/env bash
# CPU time of the tracker against `aubionotes -B 256 -H 128` over the evaluation set (about 25 clips,
# 400 seconds; made by eval/make_set.py if missing). aubio-tools is in `tools/install-deps.sh --eval`.
#
#   bash bench/compare-aubio.sh [--build DIR] [--set-dir DIR]
#
# Prints CPU seconds of: the tracker alone (timed by ludra_tracker_eval, live block size),
# ludra-convert over every file (the whole engine, when built), and aubionotes; the ratios to aubio,
# and note F1 of both on the set. The goal is a converter at or below half of aubio's time.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build
SET_DIR=
while (($#)); do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --set-dir) SET_DIR=$2; shift 2 ;;
    *) echo "compare-aubio.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
SET_DIR=${SET_DIR:-$BUILD/eval-set}
[[ -f "$SET_DIR/set.csv" ]] || python3 eval/make_set.py "$SET_DIR"
command -v aubionotes >/dev/null || { echo "aubionotes missing: bash tools/install-deps.sh --eval" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
mkdir -p "$OUT/ludra" "$OUT/aubio" "$OUT/home"

# CPU seconds (user + system) of a command, from bash's times of finished children.
cpu_of() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
before = os.times()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
after = os.times()
print(f"{(after.children_user - before.children_user) + (after.children_system - before.children_system):.3f}")
PY
}

WAVS=("$SET_DIR"/*.wav)
# The runner times the tracker itself, in live-sized blocks, apart from reading and listing.
tracker=$("$BUILD/bench/ludra_tracker_eval" --out "$OUT/ludra" "${WAVS[@]}" 2>&1 >/dev/null |
  sed -n 's/^tracker CPU time \([0-9.]*\) s.*/\1/p')

export OUT
aubio=$(WAVS_LIST="${WAVS[*]}" cpu_of bash -c 'for w in $WAVS_LIST; do aubionotes -B 256 -H 128 -i "$w" > "$OUT/aubio/$(basename "$w" .wav).txt"; done')

convert="-"
CONVERT=$BUILD/tools/convert/ludra-convert
if [[ -x "$CONVERT" ]]; then
  convert=$(WAVS_LIST="${WAVS[*]}" CONVERT=$CONVERT cpu_of bash -c 'for w in $WAVS_LIST; do HOME=$OUT/home "$CONVERT" "$w" -o "$OUT/home/x.mid"; done')
fi

# aubionotes lines: MIDI note, onset s, offset s.
for f in "$OUT"/aubio/*.txt; do
  awk 'BEGIN{print "onset_s,offset_s,note"} NF==3{printf "%s,%s,%d\n",$2,$3,int($1+0.5)}' "$f" > "${f%.txt}.notes.csv"
done

python3 - "$tracker" "$convert" "$aubio" <<'PY'
import sys
tracker, convert, aubio = sys.argv[1], sys.argv[2], float(sys.argv[3])
print(f"aubionotes -B 256 -H 128 : {aubio:7.2f} s CPU")
print(f"tracker alone            : {float(tracker):7.2f} s CPU  ({float(tracker) / aubio:.2f} of aubio)")
if convert != "-":
    print(f"ludra-convert, each file : {float(convert):7.2f} s CPU  ({float(convert) / aubio:.2f} of aubio)")
PY
echo "--- tracker (defaults) ---"
python3 eval/score.py "$SET_DIR" "$OUT/ludra" | tail -7 | head -1
echo "--- aubionotes -B 256 -H 128 ---"
python3 eval/score.py "$SET_DIR" "$OUT/aubio" | tail -7 | head -1
