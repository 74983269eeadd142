#!/usr/bin/env bash
# The LV2 bundle in hosts that are not ours:
#   lv2-host-test.sh LV2_FOLDER URI PROBE E2E_TOOL LUDRA_CONVERT PHRASE.wav
# LV2_FOLDER "-": the hosts search their own default folders (an installed package).
# lv2ls and lv2info (lilv) must find the plug-in with its audio and MIDI ports and its author's
# addresses; jalv runs it on a JACK server with the dummy driver while the probe plays the phrase
# into it, and the note-ons it sends must be the converter's (same pitches, each within one period
# plus 50 ms). Every parameter is a control port with its real default; jalv's console sets one
# (transposed a fifth up), and a jalv started from a saved state shows and plays the saved value.
# Nothing is written into the user's folders. Every wait is bounded; a JACK server that stalls (its
# driver stops) costs the run a fresh server and jalv, twice at most.
set -euo pipefail

LV2_FOLDER=$1
[[ $LV2_FOLDER == - ]] || LV2_FOLDER=$(realpath "$1")
URI=$2
PROBE=$(realpath "$3")
TOOL=$(realpath "$4")
CONVERT=$(realpath "$5")
PHRASE=$(realpath "$6")
PERIOD=256
CLIENT=ludra-lv2-$$

source "$(dirname "$(realpath "$0")")/../e2e/jack-steps.sh"
require lv2ls lv2info jalv jackd python3 timeout

enter_work_folder
JACKD_PID=
JALV_PID=
end_jalv() {
  exec 3>&-
  # Its console ends with its input, so jalv may be gone already: a failed kill is no failure.
  if [[ -n $JALV_PID ]]; then
    kill "$JALV_PID" 2>/dev/null || true
    gone "$JALV_PID" 30 || kill -9 "$JALV_PID" 2>/dev/null || true
  fi
  wait "$JALV_PID" 2>/dev/null || true
  JALV_PID=
}
end_processes() { end_jalv; }
if [[ $LV2_FOLDER == - ]]; then
  unset LV2_PATH
  LV2_FOLDER=/usr/lib/lv2
else
  export LV2_PATH=$LV2_FOLDER
fi

# --- lilv sees the plug-in and its ports --------------------------------------------------------
bounded 60 lv2ls | grep -qxF "$URI" || fail "lv2ls does not list $URI: $(bounded 60 lv2ls | tr '\n' ' ')"
bounded 60 lv2info "$URI" >info.txt 2>info.log || fail "lv2info failed"
bounded 60 python3 - info.txt "$LV2_FOLDER" <<'PY' || fail "lv2info shows the wrong ports"
import glob, re, sys
text = open(sys.argv[1]).read()
ports = re.split(r"\n\s*Port \d+:", text)[1:]
def count(kind, direction):
    return sum(1 for p in ports if kind in p and f"lv2core#{direction}" in p)
found = {
    "audio in": count("lv2core#AudioPort", "InputPort"),
    "audio out": count("lv2core#AudioPort", "OutputPort"),
    "event in": count("atom#AtomPort", "InputPort"),
    "event out": count("atom#AtomPort", "OutputPort"),
}
# lv2info does not print what an event port carries: the bundle's description says it.
midi = sum(open(f).read().count("midi:MidiEvent") for f in glob.glob(sys.argv[2] + "/*/*.ttl"))
print("lv2info:", ", ".join(f"{v} {k}" for k, v in found.items()), f"({midi} carrying MIDI)")
ok = found == {"audio in": 2, "audio out": 2, "event in": 1, "event out": 1} and midi >= 2
# The parameters as control ports, with their ranges and defaults.
controls = {}
for p in ports:
    symbol = re.search(r"Symbol:\s*(\S+)", p)
    if symbol and symbol.group(1).startswith("kova_") and "lv2core#ControlPort" in p:
        values = {k: float(v) for k, v in re.findall(r"(Default|Minimum|Maximum):\s*(\S+)", p)}
        controls[symbol.group(1)] = values
print(f"{len(controls)} parameters as control ports")
for symbol, expected in {"kova_latency": (8, 2, 20), "kova_velocityLimit": (127, 0, 127),
                         "kova_transpose": (0, -36, 36), "kova_liveActiveSlot": (0, 0, 127),
                         "kova_recordingMode": (0, 0, 1), "kova_analysis": (0, 0, 1)}.items():
    got = controls.get(symbol, {})
    if (got.get("Default"), got.get("Minimum"), got.get("Maximum")) != expected:
        print(f"{symbol}: {got}, expected default, minimum, maximum {expected}")
        ok = False
# The engine's parameters and recordingMode.
if len(controls) != 118:
    print(f"{len(controls)} control ports, expected 118")
    ok = False
if "Kova Defaults" not in text:
    print("no preset named Kova Defaults")
    ok = False
# The author's addresses, not paths in the bundle.
for field, scheme in (("Author Email", "mailto:"), ("Author Homepage", "https://")):
    value = re.search(rf"{field}:\s*(\S+)", text)
    if not value or not value.group(1).startswith(scheme):
        print(f"{field}: {value.group(1) if value else 'none'}")
        ok = False
sys.exit(0 if ok else 1)
PY

# --- jalv on a JACK server of its own -------------------------------------------------------------
RATE=$(bounded 60 python3 -c "import wave,sys; print(wave.open(sys.argv[1]).getframerate())" "$PHRASE")
# Synchronous: each period waits for every client, so a busy machine slows the run instead of
# dropping blocks.
start_server() {
  start_jackd "lv2-test-$$" jackd.log --sync -t 2000 -d dummy -r "$RATE" -p $PERIOD
}
start_server

# label, extra jalv arguments...: runs jalv and plays the phrase into it.
FRESH_SERVERS=2
run_jalv() {
  local label=$1 status
  shift
  for attempt in 1 2 3; do
    # jalv's console reads commands from standard input and quits at its end: keep it open.
    rm -f "stdin-$label"
    mkfifo "stdin-$label"
    jalv -x -n "$CLIENT" "$@" "$URI" <"stdin-$label" >"jalv-$label.log" 2>&1 &
    JALV_PID=$!
    exec 3>"stdin-$label"
    # Console commands first (COMMANDS, one a line), then the values jalv shows.
    printf '%s\ncontrols\n' "${COMMANDS:-}" >&3
    status=0
    LUDRA_E2E_APP_PID=$JALV_PID bounded 300 "$PROBE" play "$PHRASE" "$CLIENT" 1.5 >"live-$label.txt" \
      2>"probe-$label.log" || status=$?
    end_jalv
    [[ $status == 0 ]] && return 0
    # Only a server that no longer runs periods earns another try.
    [[ $status == 75 ]] || ! bounded 60 "$TOOL" wait-server 30 2>/dev/null ||
      fail "playing into jalv failed (status $status)"
    ((FRESH_SERVERS > 0)) || fail "playing into jalv failed: the JACK server stalled once more"
    FRESH_SERVERS=$((FRESH_SERVERS - 1))
    echo "the JACK server stalled; a fresh server and jalv try again"
    stop_jackd
    for f in jackd.log "jalv-$label.log" "probe-$label.log"; do mv "$f" "${f%.log}-stalled-$attempt.log"; done
    start_server
  done
}

# label, transpose: the live notes against the converter's.
compare() {
  HOME=$WORK/tool-home bounded 300 "$CONVERT" "$PHRASE" --block $PERIOD --events --format csv --set transpose="$2" >"offline-$1.csv" \
    2>"convert-$1.log" || fail "ludra-convert failed"
  bounded 60 python3 - "offline-$1.csv" "live-$1.txt" "$RATE" <<'PY' || fail "jalv's MIDI ($1) does not match the converter's notes"
import csv, sys
offline = [(float(r["onset"]), int(r["note"])) for r in csv.DictReader(open(sys.argv[1]))]
lines = open(sys.argv[2]).read().split("\n")
period = int(lines[0].split()[1])
live = [(float(l.split()[0]), int(l.split()[1])) for l in lines[1:] if l.strip()]
tolerance = period / float(sys.argv[3]) + 0.050
print(f"{len(live)} notes from jalv, {len(offline)} from the converter, period {period}")
if [n for _, n in live] != [n for _, n in offline]:
    print("pitches differ:", [n for _, n in live], "vs", [n for _, n in offline])
    sys.exit(1)
worst = max(abs(a - b) for (a, _), (b, _) in zip(live, offline))
print(f"largest onset difference {worst * 1000:.1f} ms (allowed {tolerance * 1000:.1f} ms)")
sys.exit(0 if worst <= tolerance else 1)
PY
}

# label, symbol, value: jalv shows the control at that value.
shows() {
  grep -Eq "^$2 = $3(\.0+)?\b" "jalv-$1.log" || fail "jalv ($1) does not show $2 = $3: $(grep "$2" "jalv-$1.log")"
}

run_jalv plain
compare plain 0
shows plain kova_latency 8
shows plain kova_velocityLimit 127

COMMANDS="set kova_transpose 7" run_jalv console
compare console 7

# The test's tools (and the converter) are applications, which mark their folder: they get a home of
# their own.
STATE=$(HOME=$WORK/tool-home bounded 60 "$TOOL" state transpose=7)

# A state the host saved (the processor's state under the plug-in's state property, as lilv writes
# it) restored by jalv at start.
mkdir saved
cat >saved/state.ttl <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<>
	a pset:Preset ;
	lv2:appliesTo <$URI> ;
	lv2:port [
		lv2:symbol "kova_transpose" ;
		pset:value 7.0
	] ;
	state:state [
		<$URI:StateString> "$STATE"
	] .
TTL
run_jalv restored -l saved
compare restored 7
shows restored kova_transpose 7

made=$(find "$HOME" -mindepth 1 | sed "s|^$HOME/||")
[[ -z $made ]] || fail "the plug-in wrote into the home folder: $made"
echo "PASS"
