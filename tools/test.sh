#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest:
#   bash tools/test.sh
# The quick tier for the edit-build-test loop: builds only what the unit tests need and runs them
# (CTest label "unit"; the others are integration, e2e and soak). Installs nothing.
#   bash tools/test.sh --quick
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${LUDRA_BUILD_DIR:-build}
if [[ ${1:-} == --quick ]]; then
  bash tools/build.sh --target ludra_unit_tests
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${LUDRA_JOBS:-2}" -L '^unit$'
  exit
fi
bash tools/install-deps.sh
bash tools/build.sh
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${LUDRA_JOBS:-2}"
