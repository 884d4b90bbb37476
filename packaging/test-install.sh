#!/usr/bin/env bash
# Installs the build tree under a temporary root with prefix /usr and checks
# the layout: the program, its desktop entry, the hicolor icons (byte for byte
# the committed pictures), the AppStream metainfo, validated as installed, the
# manual page and the copyright and changelog.
# Usage: test-install.sh BUILD_DIR VERSION (the project version the metainfo must name)
set -euo pipefail
build=$(cd "${1:?usage: test-install.sh BUILD_DIR VERSION}" && pwd)
version=${2:?usage: test-install.sh BUILD_DIR VERSION}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
app_id=io.github.pixorante.Pixorante

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr --component pixorante >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -x "$root/usr/bin/pixorante" ] || fail "usr/bin/pixorante is missing or not executable"
icons="$root/usr/share/icons/hicolor"
for size in 16 32 48; do
    cmp "$source_dir/mfUnit/resources/pixorante-$size.png" "$icons/${size}x$size/apps/pixorante.png" \
        || fail "icon ${size}x$size differs from mfUnit/resources/pixorante-$size.png"
done
cmp "$source_dir/mfUnit/resources/pixorante.svg" "$icons/scalable/apps/pixorante.svg" \
    || fail "scalable icon differs from mfUnit/resources/pixorante.svg"

man="$root/usr/share/man/man1/pixorante.1.gz"
doc="$root/usr/share/doc/pixorante"
cmp "$source_dir/packaging/debian/copyright" "$doc/copyright" \
    || fail "usr/share/doc/pixorante/copyright differs from packaging/debian/copyright"
for file in "$man" "$doc/changelog.gz"; do
    # gzip -9n: no name and no time stamp in the header (bytes 4 to 7 are the time).
    if [ ! -f "$file" ]; then
        fail "${file#"$root"/} is missing"
    elif [ "$(od -An -tx1 -j3 -N5 "$file" | tr -d ' ')" != 0000000000 ]; then
        fail "${file#"$root"/} carries a name or a time stamp (gzip -9n leaves out both)"
    fi
done
if [ -f "$man" ]; then
    page=$(zcat "$man")
    grep -q "^\.TH PIXORANTE 1 .*\"pixorante $version\"" <<<"$page" \
        || fail "the manual page does not name version $version"
fi
if [ -f "$doc/changelog.gz" ]; then
    changelog=$(zcat "$doc/changelog.gz")
    [[ "$changelog" == "pixorante ($version) "* ]] || fail "the changelog's top entry is not for $version"
fi

desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
if [ -f "$desktop" ]; then
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate reports: $out"
    grep -qx 'Icon=pixorante' "$desktop" || fail "the desktop entry does not name the icon pixorante"
    grep -qx 'Exec=pixorante' "$desktop" || fail "the desktop entry does not start pixorante"
else
    fail "usr/share/applications/$app_id.desktop is missing"
fi
if [ -f "$metainfo" ]; then
    grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
else
    fail "usr/share/metainfo/$app_id.metainfo.xml is missing"
fi
# validate-tree checks the installed metainfo together with the desktop entry
# and the icons it finds beside it.
appstreamcli validate-tree --no-net --no-color "$root" || fail "appstreamcli validate-tree"

echo "Installed files:"
(cd "$root" && find . -type f | sort)
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install layout OK"
