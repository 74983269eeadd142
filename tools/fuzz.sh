#!/usr/bin/env bash
# Runs the libFuzzer targets (tests/fuzz) from a clang build in ./build-fuzz.
#
#   bash tools/fuzz.sh TARGET [MINUTES]   a campaign by hand (default 30 minutes); TARGET is
#                                         state, preset_file or convert_input. The corpus grows in
#                                         build-fuzz/corpus-TARGET and survives between campaigns.
#   bash tools/fuzz.sh --ci [SECONDS]     every target for a short time each (default 60), from
#                                         its seeds only; called by .ci/run.
#
# Every run starts from the target's seeds in tests/fuzz/seeds/, which hold every past finding as
# well: an input that crashed, hung or leaked is kept there as a regression case once fixed.
# A crash, a slow input (over 30 s), a memory blow-up or a leak stops the run with a
# non-zero status and leaves the input in build-fuzz/findings-TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${LUDRA_FUZZ_BUILD_DIR:-build-fuzz}
TARGETS=(state preset_file convert_input)

seeds_of() {
  case "$1" in
    state) echo tests/fuzz/seeds/state ;;
    preset_file) echo tests/fuzz/seeds/preset ;;
    convert_input) echo tests/fuzz/seeds/input ;;
    *) echo "fuzz.sh: unknown target '$1' (${TARGETS[*]})" >&2; exit 2 ;;
  esac
}

dict_of() {
  [[ $1 == convert_input ]] && echo tests/fuzz/audio.dict || echo tests/fuzz/xml.dict
}

build() { # target...
  if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is missing (bash tools/install-deps.sh --fuzz)" >&2
    exit 2
  fi
  # The framework comes from the ordinary build when there is one (tools/build.sh, as in CI): only
  # the project's code is compiled again.
  local framework=()
  if [[ -f build/libludra_juce.a ]]; then
    framework=(-DLUDRA_FUZZ_JUCE_LIBRARY="$PWD/build/libludra_juce.a")
  fi
  if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DLUDRA_FUZZ=ON -DLUDRA_BUILD_TESTS=OFF \
      -DLUDRA_BUILD_BENCH=OFF "${framework[@]}" >/dev/null
  fi
  local names=()
  for t in "$@"; do names+=("ludra_${t}_fuzz"); done
  cmake --build "$BUILD_DIR" -j "${LUDRA_JOBS:-2}" --target "${names[@]}"
}

run() { # target seconds corpus
  local target=$1 seconds=$2 corpus=$3
  local findings="$BUILD_DIR/findings-$target"
  mkdir -p "$corpus" "$findings"
  echo "fuzz.sh: $target for $seconds s"
  # One input may take at most 30 s (every seed takes a few milliseconds; the bound is wide for busy
  # machines), the process 2 GiB. Leaks are looked for after every input that allocated more than it
  # freed.
  local log="$findings/last-run.log" status=0 home
  home=$(mktemp -d)
  HOME=$home ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD_DIR/tests/fuzz/ludra_${target}_fuzz" -dict="$(dict_of "$target")" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$(seeds_of "$target")" >"$log" 2>&1 || status=$?
  rm -rf "$home"
  if [[ $status -ne 0 ]]; then
    tail -n 80 "$log"
    echo "fuzz.sh: $target FAILED (status $status); the input is in $findings/, the log in $log"
    return 1
  fi
  grep -E "^(INFO: seed corpus|#[0-9]+ +DONE|stat::number_of_executed_units|Done )" "$log" || true
}

if [[ ${1:-} == --ci ]]; then
  seconds=${2:-60}
  start=$SECONDS
  build "${TARGETS[@]}"
  echo "fuzz.sh: the fuzz build took $((SECONDS - start)) s"
  failed=0
  for t in "${TARGETS[@]}"; do
    corpus=$(mktemp -d)
    run "$t" "$seconds" "$corpus" || failed=1
    rm -rf "$corpus"
  done
  echo "fuzz.sh: build and runs took $((SECONDS - start)) s"
  exit $failed
fi

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: fuzz.sh TARGET [MINUTES] | fuzz.sh --ci [SECONDS]   (TARGET: ${TARGETS[*]})" >&2
  exit 2
fi
seeds_of "$1" >/dev/null
build "$1"
run "$1" $((${2:-30} * 60)) "$BUILD_DIR/corpus-$1"
