#!/usr/bin/env bash
# Runs the suite, without the Debian package tests, from a copy of this clone
# where newcomers put theirs: under "Мои проекты/pixorante" (a space and
# Cyrillic letters) in the home of an ordinary user, a folder only its owner
# may enter (0700). "root" runs the tests as root there, "user" as that user,
# whose runs of the tests that need root skip with their reason. Both use one
# build: each stage copies the clone over the last copy (unchanged files keep
# their times), gives the copy to the user and builds what changed. test.sh
# calls it with CI=true, or with PIXORANTE_ELSEWHERE=1. Needs root: it makes
# the user (PIXORANTE_TEST_USER, default pixorante-tester) when it is missing.
# Ends with the line "<stage>: N passed, N failed, N skipped".
# Usage: clone-elsewhere.sh root|user
set -euo pipefail
cd "$(dirname "$0")/.."
clone=$PWD
case ${1:-} in
    root) stage="Cyrillic path, root" ;;
    user) stage="Cyrillic path, user" ;;
    *) echo "usage: scripts/clone-elsewhere.sh root|user" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "error: scripts/clone-elsewhere.sh makes a user and runs as it; run it as root" >&2; exit 1; }

user=${PIXORANTE_TEST_USER:-pixorante-tester}
if ! id -u "$user" >/dev/null 2>&1; then
    useradd --create-home --user-group --shell /bin/sh "$user"
fi
home=$(getent passwd "$user" | cut -d: -f6)
group=$(id -gn "$user")
mkdir -p "$home"
chown "$user:$group" "$home"
chmod 700 "$home"

src="$home/Мои проекты/pixorante"
build="$src/build"
mkdir -p "$src"
find "$src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
tar -C "$clone" --exclude=./.git --exclude='./build*' --exclude=./.cache -cf - . | tar -C "$src" -xf -
chown -R "$user:$group" "$home/Мои проекты"
# The runs start in the copy: a user's process whose folder it cannot reach
# finds no working folder (Python 3.13's import of gi then fails).
cd "$src"

# A clean environment, as a login gives it: nothing of the caller's build.
as=(env -i HOME=/root USER=root LOGNAME=root)
if [ "$1" = user ]; then
    as=(runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user")
fi
as+=(LANG=C.UTF-8 TERM="${TERM:-dumb}" QT_QPA_PLATFORM=offscreen
     PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

echo "== $stage: $src"
began=$SECONDS
code=0
"${as[@]}" cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIXORANTE_WERROR=ON \
    -DPIXORANTE_REQUIRE_ALL=ON -DPIXORANTE_BUILD_TESTS=ON -DPIXORANTE_BUILD_BENCHMARKS=OFF \
    -DPIXORANTE_SANITIZE=OFF && "${as[@]}" cmake --build "$build" -j "$(nproc)" || code=$?
if [ "$code" -ne 0 ]; then
    echo "$stage: 0 passed, 1 failed, 0 skipped (the build failed)"
    exit 1
fi
echo "== $stage: built in $((SECONDS - began)) s"

report="$build/ctest-junit.xml"
rm -f "$report"
"${as[@]}" ctest --test-dir "$build" --no-tests=error --output-on-failure \
    --output-junit "$report" -j "$(nproc)" -LE deb || code=$?
counts=(0 0 0)
[ -f "$report" ] && read -r -a counts < <(python3 "$clone/scripts/ctest-counts.py" "$report")
if [ "$code" -ne 0 ] && [ "${counts[1]}" -eq 0 ]; then
    counts[1]=1
fi
echo "== $stage: built and tested in $((SECONDS - began)) s"
echo "$stage: ${counts[0]} passed, ${counts[1]} failed, ${counts[2]} skipped"
[ "$code" -eq 0 ]
