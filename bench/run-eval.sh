#!/usr/bin/env bash
# Builds the evaluation set once (eval/make_set.py, fluidsynth and the GM soundfonts of
# `tools/install-deps.sh --eval`), runs the note tracker over it and prints the scores.
#
#   bash bench/run-eval.sh [--build DIR] [--set-dir DIR] [--variant N] [--converter | --offline]
#                          [--set NAME=VALUE ...]
#
# Default: build/bench/ludra_tracker_eval with the default settings (FILTER on). --converter runs
# build/tools/convert/ludra-convert --tracker-events instead (the whole engine; its parameters go in
# as --set ID=VALUE); --offline runs the converter's look-ahead transcription (ludra-convert --offline)
# the same way. The generated audio lives in the set folder (default build/eval-set), never in
# the repository. --variant N renders the same recipes with every phrase seed shifted by N (into
# build/eval-set-vN by default): phrases the tracker was not tuned on.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build
SET_DIR=
USE_CONVERTER=0
OFFLINE=()
VARIANT=
SETTINGS=()
while (($#)); do
  case "$1" in
    --build) BUILD=$2; shift 2 ;;
    --set-dir) SET_DIR=$2; shift 2 ;;
    --variant) VARIANT=$2; shift 2 ;;
    --converter) USE_CONVERTER=1; shift ;;
    --offline) USE_CONVERTER=1; OFFLINE=(--offline); shift ;;
    --set) SETTINGS+=(--set "$2"); shift 2 ;;
    *) echo "run-eval.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done
SET_DIR=${SET_DIR:-$BUILD/eval-set${VARIANT:+-v$VARIANT}}
if [[ ! -f "$SET_DIR/set.csv" ]]; then
  python3 eval/make_set.py "$SET_DIR" ${VARIANT:+--variant "$VARIANT"}
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
if ((USE_CONVERTER)); then
  CONVERT=$BUILD/tools/convert/ludra-convert
  for wav in "$SET_DIR"/*.wav; do
    name=$(basename "$wav" .wav)
    # Lines: sample index, time in ms, then the three bytes in hex.
    HOME=$OUT "$CONVERT" "$wav" --tracker-events "${OFFLINE[@]}" "${SETTINGS[@]}" 2>/dev/null |
      python3 eval/events_to_notes.py > "$OUT/$name.notes.csv"
  done
else
  "$BUILD/bench/ludra_tracker_eval" "${SETTINGS[@]}" --out "$OUT" "$SET_DIR"/*.wav
fi
python3 eval/score.py "$SET_DIR" "$OUT"
