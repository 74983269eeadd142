#!/usr/bin/env bash
# Runs the whole test suite once more under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan), then the tests that start threads under ThreadSanitizer (build-tsan): the
# calibration's reset against the recording, port swaps while sending, the MIDI sender, instrument
# loading while rendering, restores and slot requests while processing, hosted instruments
# switching while blocks run, the editor opened and closed while audio runs, the converter's
# parallel batch (pictures included) and its decode watchdog.
# The framework's modules come from the ordinary build's compiler cache, so run tools/build.sh
# first. Called by .ci/run after the ordinary build and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${LUDRA_JOBS:-2}

configure() {
  local dir=$1
  shift
  if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUDRA_BUILD_BENCH=OFF "$@"
  fi
}

start=$SECONDS
configure build-asan -DLUDRA_SANITIZE=address
cmake --build build-asan -j "$JOBS"
echo "sanitize.sh: ASan+UBSan build took $((SECONDS - start)) s"
start=$SECONDS
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 900
echo "sanitize.sh: ASan+UBSan tests took $((SECONDS - start)) s"

start=$SECONDS
configure build-tsan -DLUDRA_SANITIZE=thread
cmake --build build-tsan -j "$JOBS" --target ludra_tracker_tests ludra_engine_tests ludra_ui_tests \
  ludra_hosting_tests ludra-convert
THREADED='^(CalibrationRecording|MidiSender|SlotRace|EditorLifetime)\.'
THREADED+='|^InternalSampler\.LoadingWhileRendering|^MidiConversion\.ReplacingThePort'
THREADED+='|^HostedInstrument\.SwitchingWhileBlocksRun|^ConvertOutput\.ABatchConverts'
THREADED+='|^ConvertInput\.ADecodeThatMakesNoProgress'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$JOBS" --timeout 900 -R "$THREADED"
echo "sanitize.sh: ThreadSanitizer build and tests took $((SECONDS - start)) s"
