# Bounded waits and private JACK servers for the tests' scripts (sourced). Needs TOOL (ludra_e2e).

# Skips the test when a program it needs is missing.
require() { # program...
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null && continue
    echo "SKIP: $program is missing (bash tools/install-deps.sh)"
    exit 77
  done
}

# A temporary folder, WORK, becomes the current one, with HOME in it. At exit the script's own
# processes end (its function end_processes, if any), then the server, and the folder goes.
enter_work_folder() {
  WORK=$(mktemp -d)
  export HOME=$WORK/home
  mkdir -p "$HOME"
  cd "$WORK"
  trap leave_work_folder EXIT
}
leave_work_folder() {
  if declare -F end_processes >/dev/null; then end_processes; fi
  stop_jackd
  wait 2>/dev/null || true
  rm -rf "$WORK"
}

# Ends the test, showing the end of each log written so far.
fail() { # message
  echo "FAIL: $*"
  for f in "$WORK"/*.log; do [[ -s $f ]] && { echo "--- $(basename "$f")"; tail -n 20 "$f"; }; done
  exit 1
}

# Runs a command, ending it and its children when it outlives its bound (status 124).
bounded() { # seconds command...
  local seconds=$1
  shift
  timeout -k 10 "$seconds" "$@"
}

# Whether the process is gone within the bound.
gone() { # pid seconds
  local until=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

# A fresh server of its own (JACKD_PID, JACK_DEFAULT_SERVER), waited for until it runs periods.
# jack2 serves at most eight servers on a machine at once: while all are taken (other tests, other
# users), it waits for one, up to five minutes. A jackd that cannot run here for another reason
# skips the test.
start_jackd() { # name log jackd-driver-options...
  local name=ludra-$1 log=$2 until=$((SECONDS + 300))
  shift 2
  export JACK_DEFAULT_SERVER=$name
  export JACK_NO_AUDIO_RESERVATION=1
  while :; do
    jackd --no-realtime -n "$name" "$@" >"$log" 2>&1 &
    JACKD_PID=$!
    until bounded 30 "$TOOL" wait-server 5 2>/dev/null; do
      kill -0 "$JACKD_PID" 2>/dev/null || break
      ((SECONDS < until)) || fail "jackd runs but ran no period in 300 s: $(tail -n 3 "$log" | tr '\n' ' ')"
    done
    kill -0 "$JACKD_PID" 2>/dev/null && return 0
    wait "$JACKD_PID" 2>/dev/null || true
    JACKD_PID=
    if ! grep -q "Too many servers already active" "$log"; then
      echo "SKIP: jackd cannot run here: $(tail -n 3 "$log" | tr '\n' ' ')"
      exit 77
    fi
    ((SECONDS < until)) || fail "no JACK server could start in 300 s: all eight a machine may run were taken"
    sleep 1
  done
}

# Stops the server, also one stopped on purpose (SIGSTOP) or hanging. A stopped server takes 20 s
# and more to quit; one that has to be killed keeps its entry in jack2's table of the eight servers a
# machine may run, so a clean run under the same name takes the entry back.
stop_jackd() {
  [[ -n ${JACKD_PID:-} ]] || return 0
  kill -CONT "$JACKD_PID" 2>/dev/null || true
  kill "$JACKD_PID" 2>/dev/null || true
  if ! gone "$JACKD_PID" 10; then
    kill -9 "$JACKD_PID" 2>/dev/null || true
    wait "$JACKD_PID" 2>/dev/null || true
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy >/dev/null 2>&1 &
    JACKD_PID=$!
    bounded 30 "$TOOL" wait-server 20 2>/dev/null || true
    kill "$JACKD_PID" 2>/dev/null || true
    gone "$JACKD_PID" 20 || kill -9 "$JACKD_PID" 2>/dev/null || true
  fi
  wait "$JACKD_PID" 2>/dev/null || true
  JACKD_PID=
}
