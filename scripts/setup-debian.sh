#!/bin/bash
# Installs the Debian 12 packages Tollmere needs to build and run; with --tests, also those its
# tests, its benchmark and its packaging need. Run as root; packages already there are left alone.
# Recommended packages are not installed: each one needed is named here.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-qpa-plugins qt6-svg-dev libsdl2-dev
    fonts-liberation fonts-dejavu-core)
if [ "${1:-}" = --tests ]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth trayer xdotool x11-utils
        faketime libfaketime pulseaudio pulseaudio-utils imagemagick desktop-file-utils
        libebur128-dev libfftw3-dev sox
        openbox tint2 dbus-daemon dbus-bin dbus-session-bus-common dpkg-dev file lintian clang
        libclang-rt-14-dev
        sway waybar grim jq xwayland qt6-wayland libwayland-dev
        gnome-shell gnome-shell-extension-appindicator)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
