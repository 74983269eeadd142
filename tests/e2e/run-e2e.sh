#!/usr/bin/env bash
# The application end to end on a real audio server, headless:
#   run-e2e.sh APP E2E_TOOL LUDRA_CONVERT
# Starts jackd with its dummy driver (48 kHz, 256-sample periods) and the
# application under Xvfb with HOME in a temporary folder, plays a recorded
# phrase into its input, captures its output and checks the instrument's
# pitches and the attack-to-sound delay: each note must start at the start of
# the block in which an offline run's tracker decided, plus the recording's
# own attack. Quitting must leave the settings in the properties file; a
# second start must restore them (processor state, window position); without
# a display the application still tracks and keeps its state.
set -euo pipefail

APP=$(realpath "$1")
TOOL=$(realpath "$2")
CONVERT=$(realpath "$3")
RATE=48000
PERIOD=256
TRIGGER_MS=8
TITLE="Ludra Kova"

for program in jackd xvfb-run python3; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is missing (bash tools/install-deps.sh)"
    exit 77
  fi
done

if [[ ${LUDRA_E2E_INNER:-} != 1 ]]; then
  WORK=$(mktemp -d)
  export WORK
  export HOME=$WORK/home
  mkdir -p "$HOME"
  status=0
  LUDRA_E2E_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@" || status=$?
  if [[ $status -ne 0 ]]; then
    for f in "$WORK"/*.log; do echo "--- $f"; grep -v "^CheckRes\|^Could not write\|^ClientNotify" "$f" | tail -n 30; done
  fi
  rm -rf "$WORK"
  exit $status
fi

# Inside Xvfb from here on.
cd "$WORK"
"$TOOL" prepare-display || { echo "SKIP: the virtual display did not start"; exit 77; }
PROPS="$HOME/.config/$TITLE.settings"
APP_PID=
JACKD_PID=
fail() {
  echo "FAIL: $*"
  [[ -n $APP_PID ]] && kill -9 "$APP_PID" 2>/dev/null
  [[ -n $JACKD_PID ]] && kill "$JACKD_PID" 2>/dev/null
  exit 1
}

# Each launch gets a fresh server of its own, so parallel runs and a user's
# server are left alone. Synchronous: each period waits for every client, so a
# busy machine makes the run slower instead of dropping blocks (the dummy
# driver has no deadline). A client is dropped only after ten seconds without an answer. The start
# is waited for as long as jackd runs; one that cannot run here skips the test.
start_jackd() { # label
  export JACK_DEFAULT_SERVER=ludra-e2e-$$-$1
  export JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime --sync -t 10000 -n "$JACK_DEFAULT_SERVER" -d dummy -r $RATE -p $PERIOD \
    >"jackd-$1.log" 2>&1 &
  JACKD_PID=$!
  local waited=0
  until "$TOOL" wait-server 5 2>/dev/null; do
    if ! kill -0 "$JACKD_PID" 2>/dev/null; then
      echo "SKIP: jackd cannot run here: $(tail -n 3 "jackd-$1.log" | tr '\n' ' ')"
      [[ -n $APP_PID ]] && kill -9 "$APP_PID" 2>/dev/null
      exit 77
    fi
    waited=$((waited + 5))
    ((waited < 300)) || fail "jackd runs but did not accept a client in $waited s"
  done
}

stop_jackd() {
  kill "$JACKD_PID" 2>/dev/null || true
  wait "$JACKD_PID" 2>/dev/null || true
  JACKD_PID=
}

start_app() { # label [headless]
  start_jackd "$1"
  if [[ ${2:-} == headless ]]; then
    env -u DISPLAY "$APP" >"app-$1.log" 2>&1 &
  else
    "$APP" >"app-$1.log" 2>&1 &
  fi
  APP_PID=$!
  APP_ARGS=("$@")
}

# Quits the way a desktop session or `kill` does: a termination request. The
# framework's own title bar sets no close protocol a bare X server could use.
close_app() {
  "$TOOL" close "$TITLE" >window.txt || fail "no window titled '$TITLE'"
  kill -TERM "$APP_PID"
  for _ in $(seq 1 1200); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "the application did not quit on the request"
  wait "$APP_PID" || fail "the application exited with status $?"
  APP_PID=
  stop_jackd
}

prop() { # name: the value of a plain property
  python3 - "$PROPS" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
for v in ET.parse(sys.argv[1]).getroot():
    if v.get("name") == sys.argv[2]:
        print(v.get("val") if v.get("val") is not None else ET.tostring(v[0], encoding="unicode") if len(v) else "")
PY
}

set_props() { # name=value...
  python3 - "$PROPS" "$@" <<'PY'
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1]); root = tree.getroot()
for pair in sys.argv[2:]:
    name, value = pair.split("=", 1)
    for v in root:
        if v.get("name") == name:
            v.set("val", value); break
    else:
        ET.SubElement(root, "VALUE", name=name, val=value)
tree.write(sys.argv[1])
PY
}

remove_prop() { # name
  python3 - "$PROPS" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1]); root = tree.getroot()
for v in list(root):
    if v.get("name") == sys.argv[2]:
        root.remove(v)
tree.write(sys.argv[1])
PY
}

run_phrase() { # label transpose
  local label=$1 transpose=$2
  "$CONVERT" phrase.wav --block $PERIOD --audio "offline-$label.wav" --tracker-events \
    --set transpose="$transpose" >"events-$label.txt" 2>"convert-$label.log" || fail "ludra-convert failed"
  # On a heavily loaded machine the dummy driver has been seen to stop
  # ("Driver is not running"); a fresh server and application then try again.
  local attempt
  for attempt in 1 2 3; do
    if LUDRA_E2E_APP_PID=$APP_PID "$TOOL" play-capture phrase.wav "live-$label.wav" "$TITLE" >"capture-$label.txt" 2>"capture-$label.log"; then
      break
    fi
    grep -q "Driver is not running" "jackd-${APP_ARGS[0]}.log" && [[ $attempt -lt 3 ]] \
      || fail "playing into the application through JACK failed: $(cat "capture-$label.log")"
    echo "the JACK server stopped its driver; starting it and the application again"
    kill -9 "$APP_PID"; wait "$APP_PID" 2>/dev/null || true
    stop_jackd
    mv "jackd-${APP_ARGS[0]}.log" "jackd-${APP_ARGS[0]}-stopped-$attempt.log"
    start_app "${APP_ARGS[@]}"
  done
  local period
  period=$(awk '/^period/ {print $2}' "capture-$label.txt")
  echo "== $label run (transpose $transpose), JACK period $period"
  "$TOOL" check phrase.wav "live-$label.wav" "offline-$label.wav" "events-$label.txt" "$transpose" \
    $TRIGGER_MS "$period" || fail "the application's output does not match"
}

"$TOOL" phrase phrase.wav || fail "cannot write the phrase"

# First launch: no properties file. The input must be heard at once.
[[ -e $PROPS ]] && fail "a properties file exists before the first launch"
start_app first
run_phrase first 0
close_app
read -r _ x y w h <window.txt
# Centred on the screen, give or take the few pixels of the window's border.
cx=$(( x - (1280 - w) / 2 )); cy=$(( y - (1024 - h) / 2 ))
(( ${cx#-} <= 4 && ${cy#-} <= 4 )) || fail "the first window is at $x,$y ($w x $h), not centred"
[[ -f $PROPS ]] || fail "no properties file at $PROPS"
for key in filterState windowX windowY; do
  [[ -n $(prop $key) ]] || fail "the properties file lacks $key"
done
[[ $(prop shouldMuteInput) == 0 ]] || fail "shouldMuteInput is '$(prop shouldMuteInput)', not 0"
# The device set-up is stored once the user changed it; the default needs no entry.
setup=$(prop audioSetup)
[[ -z $setup || $setup == *JACK* ]] || fail "the device setup is not JACK's: $setup"
if [[ ! -e /dev/snd/seq ]]; then
  count=$(grep -c "No MIDI system was found" app-first.log || true)
  [[ $count == 1 ]] || fail "the missing MIDI system was reported $count times, not once"
fi
echo "first run: properties saved ($(wc -c <"$PROPS") bytes)"
if [[ ${LUDRA_E2E_FIRST_ONLY:-} == 1 ]]; then
  echo "PASS"
  exit 0
fi

# Second launch: a saved state (transposed a fifth up) and window position.
set_props "filterState=$("$TOOL" state transpose=7)" windowX=40 windowY=30
start_app second
run_phrase second 7
close_app
read -r _ x y _ <window.txt
[[ $x == 40 && $y == 30 ]] || fail "the window opened at $x,$y, not at the saved 40,30"
[[ $(prop windowX) == 40 && $(prop windowY) == 30 ]] || fail "the window position was not kept"
echo "second run: state and window position restored"

# Without a display only the plug-in holder runs; it tracks all the same, and
# an interrupt from the terminal keeps the state.
remove_prop filterState
start_app headless headless
run_phrase headless 0
kill -INT "$APP_PID"
for _ in $(seq 1 1200); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the headless application did not quit on an interrupt"
wait "$APP_PID" || fail "the headless application exited with status $?"
APP_PID=
stop_jackd
[[ -n $(prop filterState) ]] || fail "the headless run did not keep its state"
echo "headless run: tracked and kept its state"
echo "PASS"
