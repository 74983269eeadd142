#!/usr/bin/env bash
# The application outlives its JACK server: reconnect-e2e.sh APP E2E_TOOL
# Starts jackd (dummy driver) and the application without a display, stops the server under it and
# starts it again. The application must stay up, say once that the server stopped, come back on
# its own with the same ports connected the same way, and quit cleanly afterwards. Every wait is
# bounded.
set -euo pipefail

APP=$(realpath "$1")
TOOL=$(realpath "$2")
source "$(dirname "$(realpath "$0")")/jack-steps.sh"
require jackd jack_lsp timeout
enter_work_folder
APP_PID=
JACKD_PID=
end_processes() {
  if [[ -n $APP_PID ]]; then kill -9 "$APP_PID" 2>/dev/null || true; fi
}

# Waits while the application runs, however slowly the machine goes, up to five minutes.
wait_for() { # description command...
  local what=$1 until=$((SECONDS + 300))
  shift
  until "$@"; do
    kill -0 "$APP_PID" 2>/dev/null || fail "the application exited while waiting for $what"
    ((SECONDS < until)) || fail "no $what after five minutes"
    sleep 0.1
  done
}

# The same server name each time: the application looks for the one it had.
start_server() { # label
  start_jackd "reconnect-$$" "jackd-$1.log" -d dummy -r 48000 -p 256
}

connections() {
  bounded 20 jack_lsp -c 2>/dev/null |
    awk '/^Ludra Kova:/ {port = $0; next} /^ / && port {sub(/^ +/, ""); print port " -> " $0} /^[^ ]/ {port = ""}'
}
same_connections() { [[ $(connections) == "$(cat before.txt)" ]]; }
has_ports() { bounded 20 jack_lsp 2>/dev/null | grep -q "^Ludra Kova:out_1$"; }
said() { grep -c "$1" app.log || true; }
has_said() { [[ $(said "$1") -ge 1 ]]; }
connected() { [[ -n $(connections) ]]; }

start_server first
env -u DISPLAY "$APP" >app.log 2>&1 &
APP_PID=$!
wait_for "application ports" has_ports
wait_for "connections" connected
connections >before.txt
echo "connected: $(wc -l <before.txt) connections"

stop_jackd
wait_for "word that the server stopped" has_said "JACK server stopped"
# A few polls later: still up, and said once.
sleep 4
kill -0 "$APP_PID" 2>/dev/null || fail "the application exited without its server"
[[ $(said "JACK server stopped") == 1 ]] || fail "the stop was reported $(said "JACK server stopped") times"

start_server second
wait_for "word that the server is back" has_said "JACK server is back"
wait_for "application ports" has_ports
wait_for "the same connections" same_connections
echo "reconnected with the same connections"

kill -TERM "$APP_PID"
gone "$APP_PID" 120 || fail "the application did not quit within 120 s"
status=0
wait "$APP_PID" || status=$?
APP_PID=
[[ $status == 0 ]] || fail "the application exited with status $status"
echo "PASS"
