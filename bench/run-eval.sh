#!/usr/bin/env bash
# Builds the evaluation set once (eval/make_set.py, fluidsynth and the GM soundfonts of
# `tools/install-deps.sh --eval`), runs the note tracker over it and prints the scores.
#
#   bash bench/run-eval.sh [--build DIR] [--set-dir DIR] [--variant N] [--held-out]
#                          [--analysis spec|filter|learned] [--converter | --offline]
#                          [--set NAME=VALUE ...] [--brief] [--bass]
#   bash bench/run-eval.sh --report [--build DIR] [--analyses spec,filter,...] [--converter | --offline]
#
# Default: build/bench/ludra_tracker_eval with the default settings. --analysis picks the analysis by
# name (spec: the period analysis without the filter; filter: with it; learned: the learned ear).
# --converter runs build/tools/convert/ludra-convert --tracker-events instead (the whole engine; its
# parameters go in as --set ID=VALUE); --offline runs the converter's look-ahead transcription
# (ludra-convert --offline) the same way. The generated audio lives in the set folder (default
# build/eval-set), never in the repository. --variant N renders the same recipes with every phrase
# seed shifted by N (into build/eval-set-vN by default): phrases the tracker was not tuned on.
# --held-out renders the soundfont recipes through csound-soundfont, a source no training data comes
# from (build/eval-set-held-out). --bass also runs the bass clips with the bass setting on and prints
# the share of E1..C#2 notes found. --brief prints totals and families only.
# --report runs each analysis on the set, its variant 7000 and the held-out set, with --bass, briefly.
# --set-dir may also name a folder of training clips (tools/make-ear-data.py, e.g. its --tiny fixture).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build
SET_DIR=
USE_CONVERTER=0
OFFLINE=()
VARIANT=
HELD_OUT=0
SETTINGS=()
ANALYSIS=
ANALYSES=spec,filter
BRIEF=()
BASS=0
REPORT=0
PASS=()
while (($#)); do
  case "$1" in
    --build) BUILD=$2; PASS+=("$1" "$2"); shift 2 ;;
    --set-dir) SET_DIR=$2; shift 2 ;;
    --variant) VARIANT=$2; shift 2 ;;
    --held-out) HELD_OUT=1; shift ;;
    --converter) USE_CONVERTER=1; PASS+=("$1"); shift ;;
    --offline) USE_CONVERTER=1; OFFLINE=(--offline); PASS+=("$1"); shift ;;
    --set) SETTINGS+=(--set "$2"); PASS+=("$1" "$2"); shift 2 ;;
    --analysis) ANALYSIS=$2; shift 2 ;;
    --analyses) ANALYSES=$2; shift 2 ;;
    --brief) BRIEF=(--brief); shift ;;
    --bass) BASS=1; shift ;;
    --report) REPORT=1; shift ;;
    *) echo "run-eval.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done

if ((REPORT)); then
  for set in "" "--variant 7000" "--held-out"; do
    for analysis in ${ANALYSES//,/ }; do
      [[ -n ${OFFLINE[*]} && $analysis != "${ANALYSES%%,*}" ]] && continue # --offline has no analyses
      echo "=== ${set:-the set} ${OFFLINE[*]:-$analysis}"
      # shellcheck disable=SC2086 # $set is two words or one on purpose
      bash "$0" "${PASS[@]}" $set --analysis "$analysis" --bass --brief
      echo
    done
  done
  exit 0
fi

# The settings that choose an analysis, for the tracker alone and for the converter (the engine's
# parameters). learned: the analysis setting the learned ear adds.
case "$ANALYSIS" in
  "") ;;
  spec) SETTINGS+=(--set filter=0) ;;
  filter) ((USE_CONVERTER)) || SETTINGS+=(--set filter=1) ;;
  learned) SETTINGS+=(--set analysis=2) ;;
  *) echo "run-eval.sh: unknown analysis '$ANALYSIS' (spec, filter, learned)" >&2; exit 2 ;;
esac

MAKE_ARGS=(${VARIANT:+--variant "$VARIANT"})
SUFFIX=${VARIANT:+-v$VARIANT}
if ((HELD_OUT)); then
  MAKE_ARGS+=(--held-out)
  SUFFIX+=-held-out
fi
SET_DIR=${SET_DIR:-$BUILD/eval-set$SUFFIX}
# A folder of training clips (tools/make-ear-data.py: index.csv) is scored as it is.
if [[ ! -f "$SET_DIR/set.csv" && ! -f "$SET_DIR/index.csv" ]]; then
  python3 eval/make_set.py "$SET_DIR" "${MAKE_ARGS[@]}"
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# run OUT_DIR WAV... [-- EXTRA SETTINGS]
run() {
  local out=$1
  shift
  local extra=()
  local wavs=()
  while (($#)); do
    if [[ $1 == -- ]]; then
      shift
      extra=("$@")
      break
    fi
    wavs+=("$1")
    shift
  done
  mkdir -p "$out"
  if ((USE_CONVERTER)); then
    local convert=$BUILD/tools/convert/ludra-convert
    for wav in "${wavs[@]}"; do
      # Lines: sample index, time in ms, then the three bytes in hex.
      HOME=$OUT "$convert" "$wav" --tracker-events "${OFFLINE[@]}" "${SETTINGS[@]}" "${extra[@]}" 2>/dev/null |
        python3 eval/events_to_notes.py > "$out/$(basename "$wav" .wav).notes.csv"
    done
  else
    "$BUILD/bench/ludra_tracker_eval" "${SETTINGS[@]}" "${extra[@]}" --out "$out" "${wavs[@]}"
  fi
}

run "$OUT/notes" "$SET_DIR"/*.wav
python3 eval/score.py "${BRIEF[@]}" "$SET_DIR" "$OUT/notes"
if ((BASS)) && [[ -z ${OFFLINE[*]} ]]; then
  bass_clips=()
  if [[ -f "$SET_DIR/set.csv" ]]; then
    while IFS=, read -r name family _; do
      [[ $family == bass ]] && bass_clips+=("$SET_DIR/$name.wav")
    done < "$SET_DIR/set.csv"
  else
    while IFS=, read -r name _ _ family _; do
      [[ $family == bass ]] && bass_clips+=("$SET_DIR/$name.wav")
    done < "$SET_DIR/index.csv"
  fi
  if ((${#bass_clips[@]})); then
    run "$OUT/bass" "${bass_clips[@]}" -- --set bass=1
    python3 eval/score.py --brief --family bass "$SET_DIR" "$OUT/bass" | grep '^\[bass\]' |
      sed "s/^\\[bass\\] min clip F1/[bass,BASS] min F1/"
  fi
fi
