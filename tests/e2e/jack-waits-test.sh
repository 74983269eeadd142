#!/usr/bin/env bash
# The end-to-end tool's JACK steps against the faults a loaded machine brings:
#   jack-waits-test.sh E2E_TOOL
# - a client whose ports exist before it is active (a starting application's are): the tool waits
#   until it is active and connects, instead of failing on "Cannot connect ports owned by inactive
#   clients";
# - a server that stops answering (SIGSTOP), before the run and while it plays: the tool ends
#   within its bound with status 75 and says which step it gave up on, instead of waiting forever.
set -euo pipefail

TOOL=$(realpath "$1")
source "$(dirname "$(realpath "$0")")/jack-steps.sh"
require jackd jack_lsp timeout
enter_work_folder
CLIENT_PID=
CAPTURE_PID=
end_processes() {
  for pid in $CLIENT_PID $CAPTURE_PID; do { kill -9 "$pid" && wait "$pid"; } 2>/dev/null || true; done
}

# The steps that need only the server give up after this long here.
export LUDRA_JACK_STALL_SECONDS=3

wait_until() { # seconds description command...: polls the command until it succeeds
  local bound=$1 what=$2 until=$((SECONDS + $1))
  shift 2
  until "$@"; do
    ((SECONDS < until)) || fail "no $what after $bound s"
    sleep 0.1
  done
}
has_ports() { bounded 10 jack_lsp 2>/dev/null | grep -q "^late:out_2$"; }

# label, activation delay: a stand-in for the application, its ports registered at once.
start_client() {
  bounded 300 "$TOOL" late-client late "$2" 120 >"client-$1.txt" 2>"client-$1.log" &
  CLIENT_PID=$!
  wait_until 60 "ports of the stand-in" has_ports
}

# label, bound: play-capture's status and how long it took, in STATUS and TOOK.
play_capture() {
  local start=$SECONDS
  STATUS=0
  bounded "$2" "$TOOL" play-capture phrase.wav "live-$1.wav" late >"capture-$1.txt" 2>"capture-$1.log" ||
    STATUS=$?
  TOOK=$((SECONDS - start))
}

bounded 60 "$TOOL" phrase phrase.wav || fail "cannot write the phrase"
start_jackd "waits-$$" jackd.log --sync -t 2000 -d dummy -r 48000 -p 256

echo "== a client that becomes active two seconds after its ports exist"
start_client late 2
play_capture late 120
[[ $STATUS == 0 ]] || fail "play-capture ended with status $STATUS: $(cat capture-late.log)"
grep -q "^period 256$" capture-late.txt || fail "play-capture did not say the period"
echo "connected once active, captured in $TOOK s"
kill "$CLIENT_PID"
wait "$CLIENT_PID" 2>/dev/null || true

echo "== a server that stopped answering before the run"
kill -STOP "$JACKD_PID"
play_capture stopped 60
[[ $STATUS == 75 ]] || fail "play-capture on a stopped server ended with status $STATUS, not 75"
grep -q "gave up waiting for the JACK server to take the player and the recorder after 3 s" capture-stopped.log ||
  fail "play-capture did not say what it waited for: $(cat capture-stopped.log)"
((TOOK <= 15)) || fail "play-capture on a stopped server took $TOOK s"
status=0
bounded 60 "$TOOL" wait-server 3 2>wait.log || status=$?
[[ $status == 75 ]] || fail "wait-server on a stopped server ended with status $status, not 75"
echo "play-capture and wait-server ended within their bounds ($TOOK s): $(cat capture-stopped.log)"
stop_jackd

echo "== a server that stops while the phrase plays"
start_jackd "waits-$$-2" jackd-2.log --sync -t 2000 -d dummy -r 48000 -p 256
start_client playing 0
start=$SECONDS
bounded 120 "$TOOL" play-capture phrase.wav live-playing.wav late >capture-playing.txt 2>capture-playing.log &
CAPTURE_PID=$!
playing() { grep -q "^playing into 'late'" capture-playing.log; }
wait_until 60 "start of the phrase" playing
kill -STOP "$JACKD_PID"
status=0
wait "$CAPTURE_PID" || status=$?
CAPTURE_PID=
took=$((SECONDS - start))
[[ $status == 75 ]] || fail "play-capture ended with status $status, not 75: $(cat capture-playing.log)"
grep -q "the JACK server ran no period for 3 s (its driver stopped)" capture-playing.log ||
  fail "play-capture did not say that the server stopped: $(cat capture-playing.log)"
((took <= 30)) || fail "play-capture on a server stopped under it took $took s"
echo "play-capture ended within its bound ($took s): $(tr '\n' ' ' <capture-playing.log)"
echo "PASS"
