# Debian packages, by purpose. Sourced by run.sh, test.sh and scripts/fuzz.sh.
# The names are those of the release this runs on (/etc/os-release), or of
# PIXORANTE_DEBIAN_CODENAME when set (scripts/debian-root.sh fills a root with them).
debian_codename=${PIXORANTE_DEBIAN_CODENAME:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
BUILD_PACKAGES=(cmake make g++ pkgconf qt6-base-dev qt6-base-dev-tools libgl-dev libsm-dev libattr1-dev
                fonts-dejavu-core fonts-dejavu-extra qt6-translations-l10n)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev
               desktop-file-utils appstream dpkg-dev file xvfb xauth xdotool
               openbox x11-apps x11-utils xclip python3)
# The format check (scripts/check-format.sh) and the clang-tidy stage
# (scripts/tidy.sh, the checks of .clang-tidy). The style is kept with
# clang-format 19, which Debian 12 and 13 ship as clang-format-19; so is the
# set of checks with clang-tidy 19. A release without 19 (testing, whose LLVM
# moves on) uses its own default LLVM, through the unversioned packages, and
# each check names the version it ran.
case $debian_codename in
    bookworm | trixie)
        CLANG_FORMAT=clang-format-19 CLANG_TIDY=clang-tidy-19 RUN_CLANG_TIDY=run-clang-tidy-19
        CLANG_REFERENCE=true ;;
    *)
        CLANG_FORMAT=clang-format CLANG_TIDY=clang-tidy RUN_CLANG_TIDY=run-clang-tidy
        CLANG_REFERENCE=false ;;
esac
TEST_PACKAGES+=("$CLANG_FORMAT" "$CLANG_TIDY" lintian)  # lintian: the Debian package's check
TEST_PACKAGES+=(weston qt6-wayland mutter dbus python3-dbus kwin-wayland kwin-style-breeze)  # Wayland runs of the e2e suite
TEST_PACKAGES+=(xfce4-session)  # e2e-xsmp: the session manager, xfce4-session-logout; xfconf comes with it
TEST_PACKAGES+=(gnome-session-bin)  # e2e-xsmp-gnome: gnome-session and gnome-session-quit
TEST_PACKAGES+=(plasma-workspace)  # e2e-xsmp-plasma: ksmserver and plasma-shutdown
TEST_PACKAGES+=(xdg-desktop-portal)  # the log-off inhibitor through the real portal (e2e-weston, e2e-xsmp-gnome, e2e-xsmp-plasma)
TEST_PACKAGES+=(passwd)  # scripts/clone-elsewhere.sh: useradd, for the run as an ordinary user
TEST_PACKAGES+=(btrfs-progs)  # resultfile_tests: a save on a nearly full btrfs (mkfs.btrfs)
TEST_PACKAGES+=(gdb)  # the stacks of a program that does not end when the e2e suite expects it to
TEST_PACKAGES+=(at-spi2-core dbus-bin dbus-daemon python3-gi gir1.2-atspi-2.0 qt6-base-private-dev orca)  # accessibility tests
# Only the libFuzzer run needs these; scripts/fuzz.sh installs them itself.
# libFuzzer's runtime belongs to the release's own clang.
case $debian_codename in
    bookworm) FUZZ_PACKAGES=(clang libclang-rt-14-dev) ;;
    trixie) FUZZ_PACKAGES=(clang libclang-rt-19-dev) ;;
    *) FUZZ_PACKAGES=(clang libclang-rt-dev) ;;
esac
