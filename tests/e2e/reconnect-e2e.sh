#!/usr/bin/env bash
# The application outlives its JACK server: reconnect-e2e.sh APP
# Starts jackd (dummy driver) and the application without a display, stops the server under it and
# starts it again. The application must stay up, say once that the server stopped, come back on
# its own with the same ports connected the same way, and quit cleanly afterwards.
set -euo pipefail

APP=$(realpath "$1")
for program in jackd jack_lsp; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIP: $program is missing (bash tools/install-deps.sh)"
    exit 77
  fi
done

WORK=$(mktemp -d)
export HOME=$WORK/home
mkdir -p "$HOME"
export JACK_DEFAULT_SERVER=ludra-reconnect-$$
export JACK_NO_AUDIO_RESERVATION=1
cd "$WORK"
APP_PID=
JACKD_PID=
finish() {
  [[ -n $APP_PID ]] && kill -9 "$APP_PID" 2>/dev/null
  [[ -n $JACKD_PID ]] && kill "$JACKD_PID" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.log; do echo "--- $f"; tail -n 20 "$f"; done
  exit 1
}

# Waits while the application runs, however slowly the machine goes, up to five minutes.
wait_for() { # description command...
  local what=$1
  shift
  for _ in $(seq 1 3000); do
    "$@" && return 0
    kill -0 "$APP_PID" 2>/dev/null || fail "the application exited while waiting for $what"
    sleep 0.1
  done
  fail "no $what after five minutes"
}

start_jackd() { # label: waits until it takes clients, as long as it runs
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"jackd-$1.log" 2>&1 &
  JACKD_PID=$!
  until jack_lsp >/dev/null 2>&1; do
    kill -0 "$JACKD_PID" 2>/dev/null || { echo "SKIP: jackd cannot run here"; exit 77; }
    sleep 0.2
  done
}

connections() {
  jack_lsp -c 2>/dev/null |
    awk '/^Ludra Kova:/ {port = $0; next} /^ / && port {sub(/^ +/, ""); print port " -> " $0} /^[^ ]/ {port = ""}'
}
same_connections() { [[ $(connections) == "$(cat before.txt)" ]]; }
has_ports() { jack_lsp 2>/dev/null | grep -q "^Ludra Kova:out_1$"; }
said() { grep -c "$1" app.log || true; }
has_said() { [[ $(said "$1") -ge 1 ]]; }
connected() { [[ -n $(connections) ]]; }

start_jackd first
env -u DISPLAY "$APP" >app.log 2>&1 &
APP_PID=$!
wait_for "application ports" has_ports
wait_for "connections" connected
connections >before.txt
echo "connected: $(wc -l <before.txt) connections"

kill "$JACKD_PID"
wait "$JACKD_PID" 2>/dev/null || true
JACKD_PID=
wait_for "word that the server stopped" has_said "JACK server stopped"
# A few polls later: still up, and said once.
sleep 4
kill -0 "$APP_PID" 2>/dev/null || fail "the application exited without its server"
[[ $(said "JACK server stopped") == 1 ]] || fail "the stop was reported $(said "JACK server stopped") times"

start_jackd second
wait_for "word that the server is back" has_said "JACK server is back"
wait_for "application ports" has_ports
wait_for "the same connections" same_connections
echo "reconnected with the same connections"

kill -TERM "$APP_PID"
for _ in $(seq 1 1200); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the application did not quit"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[[ $status == 0 ]] || fail "the application exited with status $status"
echo "PASS"
