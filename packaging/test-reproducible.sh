#!/usr/bin/env bash
# Checks that the Debian package builds to the same bytes twice. Packs the
# built tree, then copies the sources (new file times) and builds the package
# from the copy in other folders, later, under another umask and time zone,
# with the tree's compiler, flags and build type but only what the package
# holds. The two .deb files must be equal byte for byte, and every member
# must carry the time of the changelog's top entry. On a difference it prints
# the members, the file lists and the files that differ.
# Usage: test-reproducible.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: test-reproducible.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg-deb dpkg-parsechangelog dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/packages.sh names its package"
done
epoch=$(dpkg-parsechangelog -l "$source_dir/packaging/debian/changelog" -STimestamp)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

echo "== first package: $build"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/first" </dev/null >"$work/first.log" 2>&1 \
    || { cat "$work/first.log"; fail "cpack failed on $build"; }

echo "== second package: a copy of the sources, built in $work/build"
# Like a fresh clone: every file gets a new time. The git data and the build
# folders (the tested one too, wherever it lies) stay behind.
mkdir "$work/source"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./.cache \
    --exclude="./${build#"$source_dir"/}" -cf - . | tar -C "$work/source" -xmf -
began=$SECONDS
(
    umask 0077
    export TZ=Pacific/Kiritimati
    cmake -S "$work/source" -B "$work/build" -G "$(cache CMAKE_GENERATOR)" \
        -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
        -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" \
        -DCMAKE_CXX_FLAGS="$(cache CMAKE_CXX_FLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(cache CMAKE_EXE_LINKER_FLAGS)" \
        -DPIXORANTE_WERROR="$(cache PIXORANTE_WERROR)" \
        -DPIXORANTE_SANITIZE="$(cache PIXORANTE_SANITIZE)" \
        -DPIXORANTE_BUILD_TESTS=OFF -DPIXORANTE_BUILD_BENCHMARKS=OFF >"$work/second.log" 2>&1 &&
        cmake --build "$work/build" -j 2 --target pixorante pixorante_docs >>"$work/second.log" 2>&1 &&
        cpack --config "$work/build/CPackConfig.cmake" -G DEB -B "$work/second" </dev/null \
            >>"$work/second.log" 2>&1
) || { tail -n 40 "$work/second.log"; fail "the second build failed"; }
echo "second build and package: $((SECONDS - began)) s"

first=("$work"/first/pixorante_*.deb)
second=("$work"/second/pixorante_*.deb)
{ [ -f "${first[0]}" ] && [ -f "${second[0]}" ]; } || fail "cpack made no pixorante_*.deb"

# Where the bytes differ: the ar members, the control and data files.
explain() {
    local name
    for name in first second; do
        mkdir -p "$work/$name.x/control" "$work/$name.x/data"
        dpkg-deb -e "$work/$name"/pixorante_*.deb "$work/$name.x/control"
        dpkg-deb -x "$work/$name"/pixorante_*.deb "$work/$name.x/data"
        dpkg-deb -c "$work/$name"/pixorante_*.deb >"$work/$name.x/contents"
    done
    echo "-- ar members (first, second):"
    ar tv "${first[0]}"
    ar tv "${second[0]}"
    echo "-- file lists (diff first second):"
    diff "$work/first.x/contents" "$work/second.x/contents" || true
    echo "-- files (diff -r first second):"
    diff -r "$work/first.x/control" "$work/second.x/control" || true
    diff -r "$work/first.x/data" "$work/second.x/data" || true
    echo "-- folders of this machine in the second program:"
    strings -a "$work/second.x/data/usr/bin/pixorante" | grep -e "$work" -e "$source_dir" -e "$build" || true
}

if ! cmp "${first[0]}" "${second[0]}"; then
    explain
    fail "the two builds of the package differ (or the sources changed since $build was built)"
fi
echo "$(basename "${first[0]}"): the same bytes from both builds"

# Equal bytes can still carry a time that two builds happened to share.
listing=$({
    LC_ALL=C TZ=UTC ar tv "${first[0]}" | awk '{print $4, $5, $6, $7, $8}'
    dpkg-deb --ctrl-tarfile "${first[0]}" | tar -tv --full-time --utc | awk '{print $4, $5, $6}'
    dpkg-deb --fsys-tarfile "${first[0]}" | tar -tv --full-time --utc | awk '{print $4, $5, $6}'
})
expected_ar=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %H:%M %Y' | tr -s ' ')
expected_tar=$(date -u -d "@$epoch" '+%F %T')
others=$(grep -v -e "^$expected_ar " -e "^$expected_tar " <<<"$listing" || true)
[ -z "$others" ] || fail "members not dated $(date -u -d "@$epoch") (the changelog's top entry): $others"
echo "every member is dated $(date -u -d "@$epoch"), the changelog's top entry"
