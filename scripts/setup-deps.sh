#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and any further packages
# named as arguments (scripts/fuzz.sh asks for clang and libFuzzer's runtime this way).
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-webengine-dev libqt6opengl6-dev qt6-charts-dev libxcb1-dev
    xvfb xauth fonts-wqy-zenhei xdg-utils
    libcurl4-openssl-dev libpsl-dev libpcre2-dev libicu-dev libsqlite3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    librsvg2-bin file dpkg-dev fakeroot desktop-file-utils appstream lintian
    qtkeychain-qt6-dev libsecret-1-0 qt6-translations-l10n dbus dbus-bin gnome-keyring systemd
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    # Only installing needs root; a normal user is asked for it through sudo.
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages: ${missing[*]}" >&2
            echo "Not root and no sudo: install them as root (apt-get install ${missing[*]}), then run this again." >&2
            exit 1
        fi
        echo "Installing with sudo (it may ask for your password): ${missing[*]}"
        as_root=(sudo)
    else
        echo "Installing: ${missing[*]}"
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
