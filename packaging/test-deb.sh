#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks its fields and files and
# runs lintian on it, which must report no error and no warning. Then, unless
# --no-install is given, installs it on this machine, starts the installed
# /usr/bin/pixorante on a private Xvfb server, checks that it keeps running and
# shows its window, and removes the package again.
# Changing the machine's packages must be asked for: that part runs only with
# PIXORANTE_TEST_DEB_INSTALL=1 (test.sh sets it under CI=true) and as root.
# Otherwise, or when a pixorante package is already installed (which this test
# leaves alone), it exits 77, which CTest reports as skipped.
# Usage: test-deb.sh BUILD_DIR VERSION [--no-install]
#        (VERSION: the project version the package must carry)
set -euo pipefail
usage="usage: test-deb.sh BUILD_DIR VERSION [--no-install]"
build=$(cd "${1:?$usage}" && pwd)
version=${2:?$usage}
install=1
if [ "${3:-}" = --no-install ]; then
    install=0
fi
title="Создание шрифта 8x14 для дисплея S65"
app_id=io.github.pixorante.Pixorante

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

if [ "$install" = 1 ]; then
    [ "${PIXORANTE_TEST_DEB_INSTALL:-}" = 1 ] \
        || skip "installs and removes a package on this machine; set PIXORANTE_TEST_DEB_INSTALL=1 to run it"
    [ "$(id -u)" -eq 0 ] || skip "installing the package needs root (run as root, as CI does)"
    if [ "$(dpkg-query -W -f='${db:Status-Status}' pixorante 2>/dev/null || true)" = installed ]; then
        skip "a pixorante package is already installed here; remove it to run this test"
    fi
    for tool in apt-get Xvfb xdotool; do
        command -v "$tool" >/dev/null || fail "$tool is missing; scripts/packages.sh names its package"
    done
fi
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/packages.sh names its package"
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
installed=0
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    if [ "$installed" = 1 ]; then
        apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pixorante </dev/null >/dev/null 2>&1 \
            || echo "warning: could not remove the pixorante package"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

echo "== cpack -G DEB"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" </dev/null
debs=("$work"/package/pixorante_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single pixorante_*.deb"
deb=${debs[0]}
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Package)" = pixorante ] || fail "package name"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends does not name libqt6widgets6"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
echo "$contents"
for path in ./usr/bin/pixorante \
            ./usr/share/applications/$app_id.desktop \
            ./usr/share/metainfo/$app_id.metainfo.xml \
            ./usr/share/icons/hicolor/16x16/apps/pixorante.png \
            ./usr/share/icons/hicolor/32x32/apps/pixorante.png \
            ./usr/share/icons/hicolor/48x48/apps/pixorante.png \
            ./usr/share/icons/hicolor/scalable/apps/pixorante.svg \
            ./usr/share/man/man1/pixorante.1.gz \
            ./usr/share/doc/pixorante/copyright \
            ./usr/share/doc/pixorante/changelog.gz; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

echo "== lintian"
# Errors and warnings fail; the informational tags are shown too.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports the package"
echo "lintian: no error, no warning"
[ "$install" = 1 ] || { echo "deb package OK (not installed: --no-install)"; exit 0; }

echo "== apt-get install"
installed=1
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" </dev/null
[ -x /usr/bin/pixorante ] || fail "/usr/bin/pixorante is not installed"

echo "== start /usr/bin/pixorante on Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb reported no display within 10 s"
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb /usr/bin/pixorante </dev/null \
    >"$work/pixorante.log" 2>&1 &
app_pid=$!

show_log() { echo "-- program output:"; cat "$work/pixorante.log"; }
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || { show_log; fail "pixorante ended before showing its window"; }
    sleep 0.1
done
[ -n "$window" ] || { show_log; fail "no visible window named \"$title\" within 10 s"; }
echo "window $window: \"$(xdotool getwindowname "$window")\""
sleep 2
kill -0 "$app_pid" 2>/dev/null || { show_log; fail "pixorante ended within 2 s of showing its window"; }
xdotool search --onlyvisible --name "^$title\$" >/dev/null \
    || { show_log; fail "the window disappeared"; }
echo "pixorante is still running after 2 s"

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

echo "== apt-get purge"
apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pixorante </dev/null
installed=0
[ ! -e /usr/bin/pixorante ] || fail "/usr/bin/pixorante is still there after removal"
echo "deb package OK"
