#!/bin/bash
# Installs the packages Tollmere needs to build and run on Debian 12 or 13; with --tests, also
# those its tests, its benchmark and its packaging need. Run as root; packages already there are
# left alone. Recommended packages are not installed: each one needed is named here. Where the
# releases name a package differently, the one this release has is taken.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config qt6-base-dev qt6-qpa-plugins qt6-svg-dev libsdl2-dev
    libglib2.0-dev libpulse-dev libxcb1-dev fonts-liberation fonts-urw-base35 fonts-dejavu-core)
tests=false
[ "${1:-}" = --tests ] && tests=true
if $tests; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth trayer xdotool x11-utils
        faketime libfaketime pulseaudio pulseaudio-utils imagemagick desktop-file-utils appstream
        pipewire pipewire-pulse wireplumber libebur128-dev libfftw3-dev sox
        openbox tint2 dbus-daemon dbus-bin dbus-session-bus-common build-essential dpkg-dev debhelper blhc file lintian
        clang clang-format
        sway waybar grim jq xwayland qt6-wayland libwayland-dev
        gnome-shell gnome-shell-extension-appindicator
        kwin-wayland plasma-workspace plasma-desktop
        libglib2.0-bin gsettings-desktop-schemas dunst mako-notifier xfconf libxfconf-0-3
        at-spi2-core python3-pyatspi)
    # The dark style of a GNOME desktop reaches a Qt program through the desktop portal's
    # settings, which GNOME's own portal serves.
    packages+=(xdg-desktop-portal xdg-desktop-portal-gnome)
    # mako's makoctl up to Debian 12's calls busctl.
    packages+=(systemd)
    # GNOME's server of desktop notifications is a script apart from the shell, run by gjs, which
    # a GNOME desktop has and gnome-shell itself does not pull in.
    packages+=(gjs)
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
updated=false
install() {
    local missing=() package
    for package in "$@"; do
        installed "$package" || missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    $updated || { apt-get update -qq >&2 && updated=true; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
# first_of NAME...: the first of the names that this release's archive has
first_of() {
    local package
    for package in "$@"; do
        installed "$package" && { echo "$package"; return; }
    done
    $updated || { apt-get update -qq >&2 && updated=true; }
    for package in "$@"; do
        [ -n "$(apt-cache show --no-all-versions "$package" 2>/dev/null)" ] && { echo "$package"; return; }
    done
}

if $tests; then
    # Plasma's service daemon, which hosts its StatusNotifierWatcher: kded6 on Plasma 6, kded5 before.
    kded=$(first_of kded6 kded5)
    packages+=("$kded")
    # Plasma 5's shell runs on Qt 5, whose Wayland platform is a package of its own.
    [ "$kded" != kded5 ] || packages+=(qtwayland5)
    # Breeze Dark's colours, which the Plasma test sets: a package of their own on Debian 13.
    packages+=("$(first_of kde-style-breeze-data kde-style-breeze)")
fi
install "${packages[@]}"
if $tests; then
    # The sanitizers' runtime for the clang that is installed, whatever its version.
    clang_major=$(clang -dumpversion | cut -d. -f1)
    install "libclang-rt-$clang_major-dev"
fi
