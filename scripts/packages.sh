# Debian packages, by purpose. Sourced by run.sh and test.sh.
BUILD_PACKAGES=(cmake make g++ pkgconf qt6-base-dev qt6-base-dev-tools libgl-dev
                fonts-dejavu-core fonts-dejavu-extra qt6-translations-l10n)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev
               desktop-file-utils appstream dpkg-dev xvfb xauth xdotool
               openbox x11-apps x11-utils xclip python3
               clang libclang-rt-14-dev)
TEST_PACKAGES+=(at-spi2-core dbus-bin dbus-daemon python3-gi gir1.2-atspi-2.0 qt6-base-private-dev)  # accessibility tests
