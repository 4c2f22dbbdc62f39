#!/usr/bin/env bash
# Proves the project on Debian 13 from a Debian 12 machine: makes a Debian 13 root with debootstrap
# (minbase, from the package archive), copies the source tree into it, and runs there what
# scripts/test.sh runs on the machine's own release apart from the sanitizer and fuzz phases of the
# core: the packages the project installs, the whole suite under the address and undefined-behaviour
# sanitizers, and the package test (built from the release tree, installed and checked).
#
# The root is kept between runs in QUORVANE_DEBIAN13_ROOT (/var/tmp/quorvane-debian13 unless set),
# with its packages and build trees, so a second run only builds what changed; it is made anew when
# it is missing or was left half made. On a Debian 13 machine there is nothing to add: the test
# command's own phases run there. Needs root (asked for through sudo otherwise).
#
#   bash scripts/debian13.sh            the root, its packages, then the package test and the suite
#   bash scripts/debian13.sh prepare    the root and its packages only (the test command has this
#                                       done while it builds on the machine's own release)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-run}
case "$mode" in
run | prepare) ;;
*) echo "usage: bash scripts/debian13.sh [prepare]" >&2; exit 2 ;;
esac

# shellcheck disable=SC1091
release=$(. /etc/os-release && echo "${ID:-}:${VERSION_ID:-}")
if [ "$release" = "debian:13" ]; then
    echo "debian13: this machine is Debian 13: the test command's own phases prove it"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "debian13: needs root (or sudo) for debootstrap and chroot" >&2; exit 1; }
    exec sudo env QUORVANE_DEBIAN13_ROOT="${QUORVANE_DEBIAN13_ROOT:-}" CI="${CI:-}" bash "$0" "$@"
fi

PHASE_PREFIX="Debian 13: "
# shellcheck source=scripts/phases.sh
source scripts/phases.sh

bash scripts/setup-deps.sh debootstrap rsync
root=${QUORVANE_DEBIAN13_ROOT:-/var/tmp/quorvane-debian13}
mirror=http://deb.debian.org/debian
ready=$root/.quorvane-root-ready

# Processes the suite left behind inside the root (a display, a bus, a keyring daemon) end with it.
end_processes_in_root() {
    local link pid
    for link in /proc/[0-9]*/root; do
        pid=${link#/proc/}
        pid=${pid%/root}
        [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null || true
    done
}
trap end_processes_in_root EXIT

if [ ! -e "$ready" ]; then
    # Only a root this script began is made anew: a folder holding anything else is left alone.
    if [ -n "$(ls -A "$root" 2>/dev/null)" ] && [ ! -e "$root/debootstrap" ] && [ ! -e "$root/etc/debian_version" ]; then
        echo "debian13: $root holds something other than a Debian root; choose another QUORVANE_DEBIAN13_ROOT" >&2
        exit 1
    fi
    echo "debian13: making a Debian 13 root in $root"
    rm -rf --one-file-system "$root"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase trixie "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -n 20 "$root.debootstrap.log" >&2; exit 1; }
    rm -f "$root.debootstrap.log"
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror trixie main
deb $mirror trixie-updates main
deb http://deb.debian.org/debian-security trixie-security main
EOF
    touch "$ready"
fi
phase "root"

# The source tree less its builds (and what git ignores); the root's build trees stay. A file is
# copied only when its content changed, and then carries the time of the copy, so the build in the
# root rebuilds what changed and only that, whatever times the files have here.
work=$root/srv/quorvane
mkdir -p "$work/main" "$work/shared"
rsync -rlpc --delete --exclude=/build --exclude=/.git --filter=':- .gitignore' ./ "$work/main/"
if [ -d ../shared ]; then
    rsync -rlpc --delete ../shared/ "$work/shared/"
fi
phase "source copied"

# The suite inside the root, as CI starts it: no locale, no terminal, a clean environment.
inside=$(cat <<'EOF'
set -euo pipefail
cd /srv/quorvane/main
PHASE_PREFIX="Debian 13: "
# shellcheck source=scripts/phases.sh
source scripts/phases.sh
# A run that was stopped while apt was at work left packages half set up; they are finished first.
DEBIAN_FRONTEND=noninteractive dpkg --configure -a
bash scripts/setup-deps.sh
phase "packages"
[ "$1" = prepare ] && exit 0
# Both checks run whatever the other's result; either failing fails the run.
failed=0
bash tests/package/test_package.sh || failed=1
phase "package"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)"
phase "address-sanitizer build (everything)"
ctest --preset asan -j "$(nproc)" || failed=1
phase "address-sanitizer tests (everything)"
exit $failed
EOF
)
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A mount namespace of its own: the mounts go when the run ends, however it ends.
unshare --mount --propagation private bash -euo pipefail -c '
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mkdir -p "$root/run/user"
    mount -t tmpfs -o mode=755 tmpfs "$root/run/user"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root CI="${CI:-}" "$@"
' unshare "$root" bash -c "$inside" debian13 "$mode" </dev/null
[ "$mode" = prepare ] || phase "done"
