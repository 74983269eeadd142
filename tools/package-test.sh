#!/usr/bin/env bash
# The Debian package, built, checked and installed system-wide, its programs run
# from their system paths, then removed (as root, on a machine to spare: CI):
#   bash tools/package-test.sh
# On a machine others use, the same in a mount namespace of its own, over
# throw-away layers on /usr, /etc and /var: no one else sees the package come or go.
#   bash tools/package-test.sh --private
# Reuses the build folder (tools/build.sh first): only the package is made here.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(realpath "${LUDRA_BUILD_DIR:-build}")
[[ $(id -u) == 0 ]] || { echo "package-test.sh installs the package system-wide: run it as root"; exit 2; }
if [[ ${1:-} == --private && -z ${LUDRA_PACKAGE_LAYERS:-} ]]; then
  LAYERS=$(mktemp -d)
  status=0
  LUDRA_PACKAGE_LAYERS=$LAYERS unshare --mount --propagation private bash "$ROOT/tools/package-test.sh" || status=$?
  rm -rf "$LAYERS"
  exit $status
fi
if [[ -n ${LUDRA_PACKAGE_LAYERS:-} ]]; then
  for d in usr etc var; do
    mkdir -p "$LUDRA_PACKAGE_LAYERS/$d/upper" "$LUDRA_PACKAGE_LAYERS/$d/work"
    mount -t overlay overlay \
      -o "lowerdir=/$d,upperdir=$LUDRA_PACKAGE_LAYERS/$d/upper,workdir=$LUDRA_PACKAGE_LAYERS/$d/work" "/$d"
  done
fi

WORK=$(mktemp -d)
export HOME=$WORK/home
mkdir -p "$HOME"
INSTALLED=
cleanup() {
  [[ -n $INSTALLED ]] && timeout 300 apt-get remove -y ludra-kova >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $* ($SECONDS s)"; }

step "package"
cmake --build "$BUILD" --target ludra_e2e ludra_jack_midi_probe LudraTestInstrument_VST3 -j "${LUDRA_JOBS:-2}" >/dev/null
DEB=$(bash tools/package.sh 2>"$WORK/package.log" | tail -n 1) || { cat "$WORK/package.log"; fail "no package"; }
dpkg-deb --info "$DEB" | sed -n 's/^ \(Package\|Version\|Installed-Size\|Depends\|Recommends\|Suggests\):/  &/p'
VERSION=$(dpkg-deb --field "$DEB" Version)

step "lintian"
# Errors and warnings fail; the informational tags kept are listed in the README.
timeout 300 lintian --fail-on error,warning --tag-display-limit 0 "$DEB" | tee "$WORK/lintian.txt"
appstreamcli validate --no-net "$ROOT"/tools/package/*.metainfo.xml
# A new version is announced where Debian and software centres read it.
head -n 1 tools/package/changelog | grep -qF "ludra-kova ($VERSION)" || fail "tools/package/changelog does not start with $VERSION"
grep -qF "<release version=\"$VERSION\"" tools/package/*.metainfo.xml || fail "the metainfo has no release $VERSION"

step "install"
INSTALLED=1
timeout 600 apt-get install -y -o DPkg::Lock::Timeout=120 --no-install-recommends "$DEB" >"$WORK/apt.log" 2>&1 \
  || { tail -n 30 "$WORK/apt.log"; fail "apt-get install failed"; }
dpkg-query -L ludra-kova | sort >"$WORK/files.txt"
for f in /usr/bin/ludra-kova /usr/bin/ludra-convert /usr/lib/ludra-kova/LudraScanner \
         /usr/share/applications/ludra-kova.desktop /usr/share/icons/hicolor/scalable/apps/ludra-kova.svg \
         /usr/lib/lv2/LudraKova.lv2/manifest.ttl /usr/lib/vst3/LudraKova.vst3/Contents/x86_64-linux/LudraKova.so \
         /usr/share/man/man1/ludra-convert.1.gz /usr/share/man/man1/ludra-kova.1.gz \
         /usr/share/bash-completion/completions/ludra-convert /usr/share/doc/ludra-kova/copyright \
         /usr/share/metainfo/io.github.ludrakova.LudraKova.metainfo.xml; do
  [[ -e $f ]] || fail "not installed: $f"
done
desktop-file-validate /usr/share/applications/ludra-kova.desktop
for page in /usr/share/man/man1/ludra-convert.1.gz /usr/share/man/man1/ludra-kova.1.gz; do
  man --warnings -l "$page" 2>&1 >/dev/null | grep . && fail "$page has roff warnings"
done
# The completion loads and completes a parameter name from the installed converter.
bash -c 'source /usr/share/bash-completion/bash_completion
         source /usr/share/bash-completion/completions/ludra-convert
         COMP_WORDS=(ludra-convert --set late); COMP_CWORD=2; COMP_LINE="ludra-convert --set late"; COMP_POINT=${#COMP_LINE}
         _ludra_convert 2>/dev/null; [[ " ${COMPREPLY[*]} " == *" latency= "* ]]' || fail "the completion does not offer latency="

step "converter"
for program in ludra-convert ludra-kova; do
  [[ $(timeout 60 "$program" --version) == "$program $VERSION "* ]] || fail "$program --version does not say $VERSION"
done
ludra-convert "$ROOT/examples/guitar-phrase.wav" -o "$WORK/phrase.mid" --events >"$WORK/events.txt" 2>"$WORK/convert.log" \
  || { cat "$WORK/convert.log"; fail "ludra-convert failed"; }
[[ -s $WORK/phrase.mid && $(wc -l <"$WORK/events.txt") -gt 2 ]] || fail "no notes from the example phrase"
ludra-convert --set latency=12 --save-preset "Mine" 2>/dev/null || fail "cannot save a preset"
# The scan runs the scanner from its installed place and finds the test instrument in ~/.vst3.
FIXTURE=$(find "$BUILD/tests/fixtures" -maxdepth 4 -type d -name 'LudraTestInstrument.vst3' | head -n 1)
[[ -n $FIXTURE ]] || fail "the test instrument is not built"
mkdir -p "$HOME/.vst3" && cp -r "$FIXTURE" "$HOME/.vst3/"
timeout 300 ludra-convert --scan-plugins >"$WORK/scan.out" 2>"$WORK/scan.log" || { cat "$WORK/scan.log"; fail "the scan failed"; }
grep -qF "scanning with /usr/lib/ludra-kova/LudraScanner" "$WORK/scan.log" || { cat "$WORK/scan.log"; fail "the scan did not use the installed scanner"; }
grep -qx "Ludra Test Sine | VST3" "$WORK/scan.out" || { cat "$WORK/scan.out"; fail "the scan did not list the test instrument"; }

step "LV2 in lilv and jalv, no LV2_PATH"
URI=$(sed -n 's/^set(LUDRA_LV2_URI "\(.*\)")$/\1/p' src/plugin/CMakeLists.txt)
env -u LV2_PATH timeout 300 bash tests/plugin/lv2-host-test.sh - "$URI" "$BUILD/tests/plugin/ludra_jack_midi_probe" \
  "$BUILD/tests/e2e/ludra_e2e" /usr/bin/ludra-convert "$ROOT/examples/guitar-phrase.wav" || fail "the LV2 in other hosts"

step "the application from its desktop entry, on JACK"
EXEC=$(sed -n 's/^Exec=//p' /usr/share/applications/ludra-kova.desktop)
# As a desktop starts it: the entry's command, found on the system's PATH.
printf '#!/bin/sh\nPATH=/usr/bin:/bin exec %s\n' "$EXEC" >"$WORK/from-entry"
chmod +x "$WORK/from-entry"
LUDRA_E2E_FIRST_ONLY=1 timeout 900 bash tests/e2e/run-e2e.sh "$WORK/from-entry" "$BUILD/tests/e2e/ludra_e2e" \
  /usr/bin/ludra-convert || fail "the installed application on JACK"

step "remove"
timeout 300 apt-get remove -y -o DPkg::Lock::Timeout=120 ludra-kova >"$WORK/apt.log" 2>&1 || { tail -n 30 "$WORK/apt.log"; fail "apt-get remove failed"; }
INSTALLED=
[[ $(dpkg-query -W -f '${db:Status-Status}' ludra-kova 2>/dev/null) =~ ^(not-installed)?$ ]] \
  || fail "dpkg still holds it: $(dpkg-query -W -f '${db:Status-Abbrev}' ludra-kova)"
left=$(while read -r f; do if [[ -e $f && ! -d $f ]]; then echo "$f"; fi; done <"$WORK/files.txt")
[[ -z $left ]] || fail "left behind: $left"
for d in /usr/lib/ludra-kova /usr/lib/lv2/LudraKova.lv2 /usr/lib/vst3/LudraKova.vst3 /usr/share/doc/ludra-kova; do
  [[ ! -e $d ]] || fail "left behind: $d"
done
[[ -f "$HOME/Music/Ludra/Mine.ludra_kova" && -f "$HOME/Music/Ludra/ludra.ext" ]] || fail "the user's own files went too"
echo "PASS: the package installed, ran and removed cleanly in $SECONDS s"
