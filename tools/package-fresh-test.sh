#!/usr/bin/env bash
# The package on a fresh Debian 12 that has nothing else installed: a minimal debootstrap in a
# temporary folder (root, the network, about five minutes; not in CI, whose machine has the build's
# libraries already):
#   bash tools/package-fresh-test.sh [PACKAGE.deb]      (default: the one tools/package.sh makes)
# apt-get brings in what the package declares, and then every program and plug-in finds its
# libraries, the programs answer --version, the converter converts the example phrase and scans
# through the installed scanner, and the application starts on a virtual display and quits on
# request with its settings saved. Everything happens in a mount namespace of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) == 0 ]] || { echo "package-fresh-test.sh makes a system folder: run it as root"; exit 2; }
for program in debootstrap Xvfb unshare; do
  command -v "$program" >/dev/null || { echo "$program is missing (bash tools/install-deps.sh --package)"; exit 2; }
done
DEB=$(realpath "${1:-$(bash tools/package.sh)}")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "== $* ($SECONDS s)"; }

step "a minimal Debian 12"
timeout 1200 debootstrap --variant=minbase bookworm "$WORK/root" http://deb.debian.org/debian >"$WORK/debootstrap.log" 2>&1 ||
  { tail -n 20 "$WORK/debootstrap.log"; fail "debootstrap failed"; }
cp "$DEB" "$WORK/root/tmp/ludra-kova.deb"
cp examples/guitar-phrase.wav "$WORK/root/tmp/"
dpkg-query --admindir="$WORK/root/var/lib/dpkg" -W -f '${Package}\n' | sort >"$WORK/before.txt"

cat >"$WORK/root/tmp/inside.sh" <<'INSIDE'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 HOME=/tmp/home
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$HOME" /tmp/out
timeout 600 apt-get update -qq
timeout 900 apt-get install -y -qq --no-install-recommends /tmp/ludra-kova.deb >/tmp/install.log 2>&1 ||
  { tail -n 20 /tmp/install.log; fail "apt-get install failed"; }
missing=
for f in $(dpkg -L ludra-kova); do
  [[ -f $f ]] && head -c 4 "$f" | grep -q ELF || continue
  missing+=$(ldd "$f" | grep "not found" | sed "s|^|$f:|" || true)
done
[[ -z $missing ]] || fail "libraries not found: $missing"
for program in ludra-convert ludra-kova; do
  timeout 60 "$program" --version || fail "$program --version"
done
cd /tmp/out
timeout 300 ludra-convert /tmp/guitar-phrase.wav -o phrase.mid --audio phrase.wav --plot phrase.png -q ||
  fail "the conversion failed"
for f in phrase.mid phrase.wav phrase.png; do [[ -s $f ]] || fail "no $f"; done
timeout 300 ludra-convert --scan-plugins >/dev/null 2>scan.log || { cat scan.log; fail "the scan failed"; }
grep -qF "scanning with /usr/lib/ludra-kova/LudraScanner" scan.log || { cat scan.log; fail "the scan did not use the installed scanner"; }
DISPLAY=$1 ludra-kova >app.log 2>&1 &
pid=$!
sleep 8
kill -0 "$pid" 2>/dev/null || { cat app.log; fail "the application did not keep running"; }
kill -TERM "$pid"
for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the application did not quit on the request"; }
wait "$pid" || { cat app.log; fail "the application quit with an error"; }
[[ -s "$HOME/.config/Ludra Kova.settings" ]] || fail "no settings saved"
INSIDE

step "the package installed and run there"
DISPLAY_NUMBER=$((90 + $$ % 100))
export WORK DISPLAY_NUMBER
unshare --mount --propagation private bash -euo pipefail -c '
  Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x1024x24 >"$WORK/xvfb.log" 2>&1 &
  xvfb=$!
  trap "kill $xvfb 2>/dev/null || true" EXIT
  mount -t proc proc "$WORK/root/proc"
  mount --rbind /dev "$WORK/root/dev"
  mkdir -p "$WORK/root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$WORK/root/tmp/.X11-unix"
  cp /etc/resolv.conf "$WORK/root/etc/resolv.conf"
  timeout 1800 chroot "$WORK/root" bash /tmp/inside.sh ":$DISPLAY_NUMBER"
' || fail "the package on a fresh system"
dpkg-query --admindir="$WORK/root/var/lib/dpkg" -W -f '${Package}\n' | sort >"$WORK/after.txt"
echo "apt-get brought in: $(comm -13 "$WORK/before.txt" "$WORK/after.txt" | grep -vx ludra-kova | tr '\n' ' ')"
echo "PASS: the package installed and ran on a fresh Debian 12 in $SECONDS s"
