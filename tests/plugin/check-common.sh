# Sourced by the host checks: fail MESSAGE... prints it with the end of each log in $WORK and exits.
fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.log; do [[ -s $f ]] && { echo "--- $(basename "$f")"; tail -n 30 "$f"; }; done
  exit 1
}
