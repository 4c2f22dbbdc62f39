#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and any further packages
# named as arguments (scripts/fuzz.sh asks for clang and libFuzzer's runtime this way). The names
# are the same on Debian 12 and 13; a name that a release has only as something another package
# provides (Debian 13's qt6-base-dev provides libqt6opengl6-dev) counts as there once that package is.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-webengine-dev libqt6opengl6-dev qt6-charts-dev libxcb1-dev qt6-wayland weston
    xvfb xauth fonts-wqy-zenhei xdg-utils
    libcurl4-openssl-dev libpsl-dev libpcre2-dev libicu-dev libsqlite3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    librsvg2-bin file dpkg-dev fakeroot desktop-file-utils appstream lintian
    qtkeychain-qt6-dev libsecret-1-0 qt6-translations-l10n dbus dbus-bin gnome-keyring systemd at-spi2-core
    "$@"
)

# Every installed package's name and the names it provides, one a line.
present=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Provides}\n' 2>/dev/null |
    awk -F '\t' '$1 ~ /^.i/ {
        print $2
        n = split($3, provided, ",")
        for (i = 1; i <= n; i++) { split(provided[i], words, " "); if (words[1] != "") print words[1] }
    }' | sort -u)
missing=()
for p in "${packages[@]}"; do
    if ! grep -qxF -- "$p" <<<"$present"; then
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
