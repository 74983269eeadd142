#!/usr/bin/env bash
# A fresh install into a temporary prefix, started the way a desktop starts it:
#   install-test.sh BUILD_DIR E2E_TOOL
# The entry's Exec line is run with only the prefix's bin folder added to PATH,
# under Xvfb and with no audio server; its window must appear and close cleanly.
set -euo pipefail

BUILD=$(realpath "$1")
TOOL=$(realpath "$2")
if ! command -v xvfb-run >/dev/null; then
  echo "SKIP: xvfb-run is missing (bash tools/install-deps.sh)"
  exit 77
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; cat "$WORK"/*.log 2>/dev/null' ERR
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log"

ENTRY=$PREFIX/share/applications/ludra-kova.desktop
for f in "$PREFIX/bin/ludra-kova" "$PREFIX/bin/ludra-convert" "$ENTRY" \
         "$PREFIX/share/icons/hicolor/scalable/apps/ludra-kova.svg" \
         "$PREFIX/lib/lv2/LudraKova.lv2/manifest.ttl" "$PREFIX/lib/lv2/LudraKova.lv2/libLudraKova.so" \
         "$PREFIX/lib/vst3/LudraKova.vst3/Contents/x86_64-linux/LudraKova.so"; do
  [[ -e $f ]] || { echo "FAIL: not installed: ${f#"$PREFIX"/}"; exit 1; }
done
if grep -q LudraScanner "$BUILD/build.ninja" 2>/dev/null && [[ ! -x $PREFIX/lib/ludra-kova/LudraScanner ]]; then
  echo "FAIL: LudraScanner is built but not installed in lib/ludra-kova"; exit 1
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$ENTRY"
fi
icon=$(sed -n 's/^Icon=//p' "$ENTRY")
[[ -e $PREFIX/share/icons/hicolor/scalable/apps/$icon.svg ]] || { echo "FAIL: icon '$icon' not installed"; exit 1; }

EXEC=$(sed -n 's/^Exec=//p' "$ENTRY")
export HOME=$WORK/home
mkdir -p "$HOME"

# The moved install finds its own LudraScanner (../lib/ludra-kova from bin), and the converter's scan
# through it finds the test instrument in the user's VST3 folder. The converter is started as a user
# starts it: found through PATH, from another folder.
FIXTURE=$(find "$BUILD/tests/fixtures" -maxdepth 4 -type d -name 'LudraTestInstrument.vst3' | head -n 1)
if [[ -n $FIXTURE && -x $PREFIX/lib/ludra-kova/LudraScanner ]]; then
  mkdir -p "$HOME/.vst3"
  cp -r "$FIXTURE" "$HOME/.vst3/"
  (cd "$HOME" && PATH="$PREFIX/bin:$PATH" ludra-convert --scan-plugins) >"$WORK/scan.out" 2>"$WORK/scan.log"
  grep -qF "scanning with $PREFIX/lib/ludra-kova/LudraScanner" "$WORK/scan.log" \
    || { echo "FAIL: the scan did not use the installed scanner"; cat "$WORK/scan.log"; exit 1; }
  grep -qx "Ludra Test Sine | VST3" "$WORK/scan.out" \
    || { echo "FAIL: the scan did not list the test instrument"; cat "$WORK/scan.out"; exit 1; }
  "$PREFIX/bin/ludra-convert" --list-plugins >"$WORK/list.out"
  grep -q "^Ludra Test Sine | VST3" "$WORK/list.out" || { echo "FAIL: the scan did not update the known list"; exit 1; }
  rm -rf "$HOME/.vst3" "$HOME/Music"
fi
export JACK_DEFAULT_SERVER=ludra-install-test-$$   # no server: the application runs without a device
cat >"$WORK/launch.sh" <<INNER
set -euo pipefail
"$TOOL" prepare-display
PATH="$PREFIX/bin:\$PATH" $EXEC >"$WORK/app.log" 2>&1 &
pid=\$!
shown=
for _ in \$(seq 1 150); do
  if "$TOOL" close "Ludra Kova" >/dev/null; then shown=1; break; fi
  kill -0 \$pid 2>/dev/null || { echo "FAIL: the application exited"; cat "$WORK/app.log"; exit 1; }
  sleep 0.1
done
kill -TERM \$pid
for _ in \$(seq 1 200); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then kill -9 \$pid; echo "FAIL: it did not quit on the request"; exit 1; fi
wait \$pid
[[ -n \$shown ]] || { echo "FAIL: no window appeared"; exit 1; }
INNER
xvfb-run -a bash "$WORK/launch.sh"
[[ -f "$HOME/.config/Ludra Kova.settings" ]] || { echo "FAIL: no properties file after closing"; exit 1; }
echo "PASS: installed $(find "$PREFIX" -type f | wc -l) files; started from the desktop entry"
