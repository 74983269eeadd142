#!/usr/bin/env bash
# A soak of the application and of the converter (run tools/build.sh first):
#   bash tools/soak.sh [MINUTES]    (default 30; CI runs 2 through ctest, Soak.Short)
# 1. The application's shell and processor on a JACK dummy server for MINUTES, the example phrase
#    looped into its input while a driver thread changes parameters and loads presets
#    (build/tests/e2e/ludra_soak): notes sent against the converter's count, resident memory after
#    warm-up, xruns, CPU.
# 2. ludra-convert on a file four times MINUTES long (two hours for the default) and on one a tenth
#    of that: the peak resident memory of both, which must stay about the same (memory bounded by
#    the block, not the file).
# Everything is written into a temporary folder; HOME points into it. Every step is bounded.
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-30}
BUILD=${LUDRA_BUILD_DIR:-build}
SOAK=$BUILD/tests/e2e/ludra_soak
TOOL=$BUILD/tests/e2e/ludra_e2e
CONVERT=$BUILD/tools/convert/ludra-convert
for program in "$SOAK" "$TOOL" "$CONVERT"; do
  [[ -x $program ]] || { echo "soak.sh: $program is missing (bash tools/build.sh)" >&2; exit 2; }
done
source tests/e2e/jack-steps.sh
require jackd timeout
SOAK=$(realpath "$SOAK") TOOL=$(realpath "$TOOL") CONVERT=$(realpath "$CONVERT")
enter_work_folder
JACKD_PID=

bounded 60 "$TOOL" phrase phrase.wav
# The converter's notes in one pass of the phrase, at the server's block size.
bounded 300 "$CONVERT" phrase.wav --block 256 --tracker-events >events.txt 2>/dev/null
per_loop=$(awk '$3 ~ /^9/ && $5 != "00" {n++} END {print n + 0}' events.txt)
echo "== the application on JACK for $MINUTES min (the phrase: $per_loop notes per pass)"

start_jackd "soak-$$" jackd.log -d dummy -r 48000 -p 256
status=0
bounded $((MINUTES * 60 + 300)) "$SOAK" $((MINUTES * 60)) phrase.wav "$per_loop" || status=$?
[[ $status == 124 ]] && echo "FAULT: the soak did not end within $((MINUTES * 60 + 300)) s"
stop_jackd

echo "== ludra-convert: peak resident memory against the file's length"
peak() { # file: the converter's peak resident memory in KiB
  bounded $((MINUTES * 60 + 300)) python3 -c 'import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if r.returncode == 0 else -1)' \
    "$CONVERT" "$1" -o "$1.mid"
}
long_seconds=$((MINUTES * 4 * 60))
peaks=()
for seconds in $((long_seconds / 10)) $long_seconds; do
  # The phrase over and over, written as it goes.
  bounded 600 python3 - phrase.wav "long-$seconds.wav" "$seconds" <<'PY'
import array, struct, sys, wave
data = open(sys.argv[1], "rb").read()
# The phrase tool writes 32-bit float: find its format and samples, make them 16-bit once.
pos, rate, bits, samples = 12, 48000, 32, b""
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        rate, bits = struct.unpack("<I", data[pos + 12:pos + 16])[0], struct.unpack("<H", data[pos + 22:pos + 24])[0]
    elif tag == b"data":
        samples = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
assert bits == 32, bits
floats = array.array("f", samples)
pcm = array.array("h", (max(-32767, min(32767, int(x * 32767))) for x in floats)).tobytes()
with wave.open(sys.argv[2], "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate)
    total = int(sys.argv[3]) * rate * 2
    while total > 0:
        out.writeframes(pcm[:total])
        total -= len(pcm)
PY
  start=$SECONDS
  kib=$(peak "long-$seconds.wav")
  echo "$seconds s of audio: peak $kib KiB resident, converted in $((SECONDS - start)) s"
  [[ $kib -gt 0 ]] || { echo "FAULT: ludra-convert failed"; status=1; }
  peaks+=("$kib")
  rm -f "long-$seconds.wav" "long-$seconds.wav.mid"
done
# Ten times the audio may cost a little more (the MIDI file grows with the notes), never ten times.
if ((peaks[1] > peaks[0] + 64 * 1024)); then
  echo "FAULT: the converter's memory grows with the file (${peaks[0]} -> ${peaks[1]} KiB)"
  status=1
fi
exit $status
