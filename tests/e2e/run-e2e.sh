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
# Every wait is bounded. A JACK server that stalls under the application (seen on a loaded machine:
# its dummy driver stops, "Driver is not running") costs the launch a fresh server and application,
# twice at most in a run; any other failure fails the test at once, saying where it was.
# LUDRA_E2E_STOP_SERVER_OF=LABEL (first, second or headless) stops that launch's first server on
# purpose while it plays: the retry is tested too.
set -euo pipefail

APP=$(realpath "$1")
TOOL=$(realpath "$2")
CONVERT=$(realpath "$3")
RATE=48000
PERIOD=256
TRIGGER_MS=8
TITLE="Ludra Kova"
# The whole run's bound; CTest's is above it, so this one's message is seen.
RUN_BOUND=840

source "$(dirname "$(realpath "$0")")/jack-steps.sh"
require jackd xvfb-run python3 timeout

if [[ ${LUDRA_E2E_INNER:-} != 1 ]]; then
  WORK=$(mktemp -d)
  export WORK
  export HOME=$WORK/home
  mkdir -p "$HOME"
  status=0
  LUDRA_E2E_INNER=1 bounded $RUN_BOUND xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@" || status=$?
  if [[ $status -ne 0 ]]; then
    [[ $status -eq 124 ]] && echo "FAIL: the run did not end within $RUN_BOUND s"
    for f in "$WORK"/*.log; do echo "--- $f"; grep -v "^CheckRes\|^Could not write\|^ClientNotify" "$f" | tail -n 30; done
  fi
  rm -rf "$WORK"
  exit $status
fi

# Inside Xvfb from here on.
cd "$WORK"
bounded 60 "$TOOL" prepare-display || { echo "SKIP: the virtual display did not start"; exit 77; }
PROPS="$HOME/.config/$TITLE.settings"
APP_PID=
JACKD_PID=
end_launch() {
  if [[ -n $APP_PID ]]; then
    kill -9 "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  APP_PID=
  stop_jackd
}
trap end_launch EXIT
fail() {
  echo "FAIL: $*"
  end_launch
  exit 1
}

# Each launch gets a fresh server of its own (start_jackd), so parallel runs and a user's server are
# left alone.
start_app() { # label [headless]
  # Synchronous: each period waits for every client, so a busy machine makes the run slower instead
  # of dropping blocks (the dummy driver has no deadline). A client is dropped only after ten
  # seconds without an answer.
  start_jackd "e2e-$$-$1" "jackd-$1.log" --sync -t 10000 -d dummy -r $RATE -p $PERIOD
  if [[ ${2:-} == headless ]]; then
    env -u DISPLAY "$APP" >"app-$1.log" 2>&1 &
  else
    "$APP" >"app-$1.log" 2>&1 &
  fi
  APP_PID=$!
}

# Quits the way a desktop session or `kill` does: a termination request. The framework's own title
# bar sets no close protocol a bare X server could use. Without a display, an interrupt from the
# terminal. Sets WHY and returns 1 when it did not go well.
quit_app() { # [headless]
  if [[ ${1:-} == headless ]]; then
    kill -INT "$APP_PID"
  else
    bounded 60 "$TOOL" close "$TITLE" >window.txt || { WHY="no window titled '$TITLE'"; return 1; }
    kill -TERM "$APP_PID"
  fi
  gone "$APP_PID" 120 || { WHY="the application did not quit on the request within 120 s"; return 1; }
  local status=0
  wait "$APP_PID" || status=$?
  APP_PID=
  [[ $status == 0 ]] || { WHY="the application exited with status $status"; return 1; }
  stop_jackd
}

prop() { # name: the value of a plain property
  bounded 60 python3 - "$PROPS" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
for v in ET.parse(sys.argv[1]).getroot():
    if v.get("name") == sys.argv[2]:
        print(v.get("val") if v.get("val") is not None else ET.tostring(v[0], encoding="unicode") if len(v) else "")
PY
}

set_props() { # name=value...
  bounded 60 python3 - "$PROPS" "$@" <<'PY'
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
  bounded 60 python3 - "$PROPS" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1]); root = tree.getroot()
for v in list(root):
    if v.get("name") == sys.argv[2]:
        root.remove(v)
tree.write(sys.argv[1])
PY
}

# One launch: the phrase played through the application and compared with an offline run, then a
# quit. Sets WHY and returns 1 when it did not go well.
try_launch() { # label transpose [headless]
  local label=$1 transpose=$2 status=0 period stall= stopper=
  start_app "$label" ${3:-}
  if [[ ${LUDRA_E2E_STOP_SERVER_OF:-} == "$label" && $attempt == 1 ]]; then
    # The fault on purpose: the server stops (SIGSTOP) once the phrase plays, as a stalled driver
    # does; the launch must be tried again on a fresh one. Its stall is seen after five seconds.
    stall=5
    bounded 300 bash -c 'until grep -q "^playing into" "$1"; do sleep 0.1; done; kill -STOP "$2"' _ \
      "capture-$label.log" "$JACKD_PID" &
    stopper=$!
  fi
  LUDRA_E2E_APP_PID=$APP_PID LUDRA_JACK_STALL_SECONDS=$stall bounded 600 "$TOOL" play-capture phrase.wav \
    "live-$label.wav" "$TITLE" >"capture-$label.txt" 2>"capture-$label.log" || status=$?
  [[ -n $stopper ]] && { kill "$stopper" 2>/dev/null; wait "$stopper" 2>/dev/null; }
  if [[ $status != 0 ]]; then
    WHY="playing into the application through JACK failed: $(tail -n 3 "capture-$label.log" | tr '\n' ' ')"
    [[ $status == 75 ]] && STALLED=1
    return 1
  fi
  period=$(awk '/^period/ {print $2}' "capture-$label.txt")
  echo "== $label run (transpose $transpose), JACK period $period"
  bounded 120 "$TOOL" check phrase.wav "live-$label.wav" "offline-$label.wav" "events-$label.txt" "$transpose" \
    $TRIGGER_MS "$period" || fail "the application's output does not match"
  quit_app ${3:-}
}

# Fresh servers the run may use for stalled ones (one more for the stop on purpose).
FRESH_SERVERS=2
[[ -n ${LUDRA_E2E_STOP_SERVER_OF:-} ]] && FRESH_SERVERS=3
STALLS=0
launch() { # label transpose [headless]
  local label=$1 transpose=$2 attempt=1
  bounded 300 "$CONVERT" phrase.wav --block $PERIOD --audio "offline-$label.wav" --tracker-events \
    --set transpose="$transpose" >"events-$label.txt" 2>"convert-$label.log" || fail "ludra-convert failed"
  # A retried launch starts from the same settings.
  rm -rf settings-before && mkdir settings-before && cp -a "$HOME/.config/." settings-before/ 2>/dev/null || true
  while STALLED= && ! try_launch "$@"; do
    # Only a server that no longer runs periods earns another try.
    [[ -n $STALLED ]] || ! bounded 60 "$TOOL" wait-server 30 2>/dev/null || fail "$WHY"
    ((FRESH_SERVERS > 0)) || fail "$WHY; the JACK server stalled once more, and no fresh server is left to try"
    FRESH_SERVERS=$((FRESH_SERVERS - 1))
    STALLS=$((STALLS + 1))
    echo "the JACK server stalled ($WHY); a fresh server and application try again"
    end_launch
    for f in {jackd,app,capture}-"$label".*; do [[ -e $f ]] && mv "$f" "${f%.*}-stalled-$attempt.${f##*.}"; done
    attempt=$((attempt + 1))
    rm -rf "$HOME/.config" && mkdir -p "$HOME/.config" && cp -a settings-before/. "$HOME/.config/"
  done
}

bounded 60 "$TOOL" phrase phrase.wav || fail "cannot write the phrase"

# First launch: no properties file. The input must be heard at once.
[[ -e $PROPS ]] && fail "a properties file exists before the first launch"
launch first 0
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
set_props "filterState=$(bounded 60 "$TOOL" state transpose=7)" windowX=40 windowY=30
launch second 7
read -r _ x y _ <window.txt
[[ $x == 40 && $y == 30 ]] || fail "the window opened at $x,$y, not at the saved 40,30"
[[ $(prop windowX) == 40 && $(prop windowY) == 30 ]] || fail "the window position was not kept"
echo "second run: state and window position restored"

# Without a display only the plug-in holder runs; it tracks all the same, and
# an interrupt from the terminal keeps the state.
remove_prop filterState
launch headless 0 headless
[[ -n $(prop filterState) ]] || fail "the headless run did not keep its state"
echo "headless run: tracked and kept its state"
echo "PASS ($STALLS launches tried again on a fresh server)"
