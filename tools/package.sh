#!/usr/bin/env bash
# Makes the Debian package from the build folder, compiling only what it ships
# and is not built yet; prints the package's path.
#   bash tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${LUDRA_BUILD_DIR:-build}
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja
fi
cmake --build "$BUILD_DIR" -j "${LUDRA_JOBS:-2}" \
  --target ludra-kova ludra-convert LudraScanner LudraKovaPlugin_All ludra_docs >&2
rm -f "$BUILD_DIR"/ludra-kova_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >&2)
realpath "$BUILD_DIR"/ludra-kova_*_amd64.deb
