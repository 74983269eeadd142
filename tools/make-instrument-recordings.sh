#!/usr/bin/env bash
# Regenerates the built-in instruments' recordings (src/resources/*.ogg) from
# the Fluid R3 General MIDI SoundFont. Not part of the build: the .ogg files
# are committed. Needs: fluidsynth fluid-soundfont-gm vorbis-tools python3
# (bash tools/install-deps.sh --recordings).
set -euo pipefail
cd "$(dirname "$0")/.."

SOUNDFONT=${SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
for tool in fluidsynth oggenc python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash tools/install-deps.sh --recordings)" >&2; exit 1; }
done
[[ -f $SOUNDFONT ]] || { echo "missing $SOUNDFONT (apt-get install fluid-soundfont-gm)" >&2; exit 1; }

python3 tools/instrument-recordings.py "$SOUNDFONT" src/resources
ls -l src/resources/*.ogg
du -ch src/resources/*.ogg | tail -1
