#!/usr/bin/env bash
# Fresh machine to first result: installs what is missing, builds, and converts
# the bundled example phrase to MIDI, printing every message it sends, and
# renders it with the built-in cello.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh --target ludra-convert
BUILD_DIR=${LUDRA_BUILD_DIR:-build}
"$BUILD_DIR/tools/convert/ludra-convert" examples/guitar-phrase.wav -o "$BUILD_DIR/guitar-phrase.mid" --events
echo "MIDI file written to $BUILD_DIR/guitar-phrase.mid"
"$BUILD_DIR/tools/convert/ludra-convert" examples/guitar-phrase.wav --audio "$BUILD_DIR/guitar-phrase-cello.wav" \
  --set synthSound=1
echo "The phrase played by the built-in cello: $BUILD_DIR/guitar-phrase-cello.wav"
