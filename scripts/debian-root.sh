#!/usr/bin/env bash
# Runs ./test.sh in a root of another Debian release, with that release's
# compiler and Qt: the Release suite with the end-to-end, Wayland and
# screen-reader tests, and the Debian package test, which installs the
# package built there and starts it. The suite runs as root from a path
# with a space and Cyrillic letters in root's 0700 home, and a second time,
# without the package test, as an ordinary user from such a path in that
# user's home (scripts/clone-elsewhere.sh user). test.sh calls this under CI=true for
# trixie (Debian 13, Qt 6.8) and forky (testing, the next release, Qt 6.11);
# it runs alone too. Needs root.
# Usage: debian-root.sh trixie|forky [--prepare]
#
# The root is made with mmdebstrap from the Debian archive that this
# machine's apt sources name, with every package of scripts/packages.sh, and
# kept in PIXORANTE_ROOT_CACHE/<release> (default
# /var/cache/pixorante/<release>) while its packages, the way it is made and
# the sources are unchanged. The suite runs on a copy of the clone there, so
# its build folder stays between runs and never meets the clone's own. Ends
# with the line "<stage>: <the summary line of test.sh>", the stage being
# "Debian 13" or "Debian testing". With --prepare it only makes (or keeps)
# the root, so that test.sh can have it made while it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
clone=$PWD
codename=${1:-}
case $codename in
    trixie) stage="Debian 13" ;;
    forky) stage="Debian testing" ;;
    *) echo "usage: scripts/debian-root.sh trixie|forky [--prepare]" >&2; exit 2 ;;
esac
cache=${PIXORANTE_ROOT_CACHE:-/var/cache/pixorante}/$codename
root=$cache/root
log=$cache/test.log

prepare_only=false
[ "${2:-}" = --prepare ] && prepare_only=true

[ "$(id -u)" -eq 0 ] || { echo "error: scripts/debian-root.sh makes and enters a root; run it as root" >&2; exit 1; }
bash scripts/ensure-packages.sh mmdebstrap python3

# The Debian suites this machine installs from (the release, its updates and
# security suites), each turned into the named release's: one "deb URI SUITE COMPONENTS"
# line each, from both the one-line and the deb822 forms of the apt sources.
sources=$(python3 - "$codename" <<'EOF'
import glob, re, sys

target = sys.argv[1]
own = dict(line.rstrip("\n").split("=", 1) for line in open("/etc/os-release") if "=" in line)
release = own.get("VERSION_CODENAME", "").strip('"')
entries = []  # (uris, suites, components)
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        text = open(path).read()
    except OSError:
        continue
    for line in text.splitlines():
        words = re.sub(r"\[[^]]*\]", " ", line.split("#", 1)[0]).split()
        if len(words) >= 4 and words[0] == "deb":
            entries.append(([words[1]], [words[2]], words[3:]))
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            name, value = line.split(":", 1)
            fields[name.strip().lower()] = value.split()
        if "deb" in fields.get("types", []) and fields.get("enabled", ["yes"]) != ["no"]:
            entries.append((fields.get("uris", []), fields.get("suites", []),
                            fields.get("components", ["main"])))
seen = set()
for uris, suites, components in entries:
    for uri in uris:
        for suite in suites:
            if release and (suite == release or suite.startswith(release + "-")):
                line = f"deb {uri} {target}{suite[len(release):]} {' '.join(components)}"
                if line not in seen:
                    seen.add(line)
                    print(line)
EOF
)
[ -n "$sources" ] || { echo "error: no Debian suite of this machine's release in its apt sources" >&2; exit 1; }

packages=$(PIXORANTE_DEBIAN_CODENAME=$codename bash -c \
    'source scripts/packages.sh; echo "${BUILD_PACKAGES[*]} ${TEST_PACKAGES[*]}"')
# The package lists stay in the root, for apt-get there. A release that is
# still being made (testing) is published with an index that expires in a
# week, and a mirror or snapshot may hold one past that date: the root's apt
# takes it as it is (its signature is still checked), now and inside.
bootstrap=(mmdebstrap --variant=apt --skip=cleanup/apt/lists
           --aptopt='Acquire::Check-Valid-Until "false"'
           --include="${packages// /,}" "$codename")
stamp=$(printf '%s\n' "${bootstrap[*]}" "$sources" | sha256sum | cut -d' ' -f1)

if [ ! -f "$root/etc/os-release" ] || [ "$(cat "$cache/stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== $stage root: mmdebstrap $codename into $root"
    echo "$sources"
    began=$SECONDS
    mkdir -p "$cache"
    # A root half made by a run that was cut short may still hold the mounts
    # mmdebstrap makes in it (proc, sys, devpts): they go before the folder.
    findmnt -rno TARGET | while read -r target; do
        target=$(printf '%b' "$target")  # findmnt writes a space as \x20
        case $target in "$root.new"/*) echo "$target" ;; esac
    done | sort -r | xargs -r -d '\n' umount -l
    rm -rf "$root" "$root.new" "$cache/stamp"
    # In a mount namespace of its own, mmdebstrap's mounts end with it,
    # however it ends.
    unshare --mount --propagation private -- "${bootstrap[@]}" "$root.new" - <<<"$sources"
    mv "$root.new" "$root"
    echo "$stamp" >"$cache/stamp"
    echo "== $stage root made in $((SECONDS - began)) s"
else
    echo "== $stage root: kept in $root"
fi
$prepare_only && exit 0

# A copy of the clone without its build folders; the copy's own build
# folders stay. Unchanged files keep their times, so the build is incremental.
# The copy lies where newcomers clone: under a path with a space and Cyrillic
# letters in root's home, which only root may enter.
inside="/root/Мои проекты/pixorante"
src=$root$inside
rm -rf "$root/src"
mkdir -p "$src"
chmod 700 "$root/root"
find "$src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
tar -C "$clone" --exclude=./.git --exclude='./build*' --exclude=./.cache -cf - . | tar -C "$src" -xf -
cp /etc/resolv.conf "$root/etc/resolv.conf"

echo "== $stage: ./test.sh (with the Debian package test)"
began=$SECONDS
set +e
# Its own mount and process namespaces: the mounts and every process that
# the suite leaves go with it.
unshare --mount --pid --fork --propagation private -- bash -c '
    set -e
    root=$1
    # The root a mount point of its own, as / is: the tests that unshare a
    # mount namespace change its propagation.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs -o mode=1777 tmp "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        PIXORANTE_TEST_DEB_INSTALL=1 PIXORANTE_ELSEWHERE=1 PIXORANTE_ELSEWHERE_AS=user \
        /bin/bash -c "cd \"\$1\" && ./test.sh" test.sh "$2"
' "$codename" "$root" "$inside" </dev/null 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
echo "== $stage suite ran in $((SECONDS - began)) s; log: $log (its paths lie under $root)"

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -n1 || true)
[ -n "$summary" ] || summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n1 || true)
if [ "$status" -ne 0 ]; then
    echo "$stage: ${summary:-no summary}; ./test.sh ended with status $status"
    exit 1
fi
echo "$stage: ${summary:-no summary}"
