#!/usr/bin/env bash
# Installs every Debian 12 package the build, tests, benchmarks and tools need.
# Idempotent: when everything is present it only checks and returns.
#
#   bash tools/install-deps.sh               build, tests, benchmarks, example tool
#   bash tools/install-deps.sh --recordings  also what tools/make-instrument-recordings.sh needs
#   bash tools/install-deps.sh --fuzz        also clang and its fuzzer runtime (-DLUDRA_FUZZ=ON)
#   bash tools/install-deps.sh --eval        also what the evaluation set (eval/, bench/run-eval.sh)
#                                            and the aubio comparison (bench/compare-aubio.sh) need
#   bash tools/install-deps.sh --typeface    also what tools/copy-typeface.sh needs
#   bash tools/install-deps.sh --ear-data    also what the learned analysis' training clips
#                                            (tools/make-ear-data.py) are made from and what
#                                            its trainer (tools/train-ear.py) runs on
#   bash tools/install-deps.sh --package     also what the Debian package's check
#                                            (tools/package-test.sh, tools/package-fresh-test.sh) needs
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config ccache
  juce-modules-source libjack-jackd2-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
  libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libexpat1-dev
  # ludra-convert reads its inputs through libsndfile
  libsndfile1-dev
  # tests and benchmarks (mda-lv2: an LV2 instrument for the hosting tests)
  libgtest-dev libgmock-dev libbenchmark-dev mda-lv2
  # run-time font, headless windows; a window manager that reports no frame, and synthetic
  # pointer events, for the window placement test
  fonts-dejavu-core xvfb xauth twm xfonts-base xfonts-75dpi libxtst-dev
  # the end-to-end run of the application on a real audio server
  jackd2
  # the plug-in checks in other hosts: lilv's lv2ls and lv2info, jalv, Ardour (its headless
  # ardour7-lua), and lv2_validate (with sordi's sord_validate) for the LV2 description
  lilv-utils jalv ardour lv2-dev sordi
  # example phrase and recording tools
  python3 vorbis-tools
  # the format check (tools/check-format.sh)
  clang-format
)

for arg in "$@"; do
  case "$arg" in
    --recordings) PACKAGES+=(fluidsynth fluid-soundfont-gm) ;;
    --fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;;
    --eval) PACKAGES+=(fluidsynth fluid-soundfont-gm timgm6mb-soundfont musescore-general-soundfont-small csound-soundfont aubio-tools) ;;
    --typeface) PACKAGES+=(fonts-roboto-unhinted python3-fonttools) ;;
    --ear-data) PACKAGES+=(fluidsynth python3-numpy python3-torch fluid-soundfont-gm fluid-soundfont-gs fluidr3mono-gm-soundfont
                           musescore-general-soundfont musescore-general-soundfont-small timgm6mb-soundfont
                           opl3-soundfont) ;;
    --package) PACKAGES+=(dpkg-dev lintian appstream desktop-file-utils bash-completion man-db debootstrap) ;;
    *) echo "install-deps.sh: unknown option '$arg' (--recordings, --fuzz, --eval, --typeface, --ear-data, --package)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
