#!/bin/sh
# Runs a test program on a desktop of its own with a screen reader's plumbing: an X server (Xvfb,
# its display number chosen by the server) and the accessibility bus (at-spi2-core's launcher),
# both started here and stopped afterwards. Qt's bridge to AT-SPI then switches itself on
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON stands for a reader asking for it). Only inside
# tests/app/bus/private-bus.sh, never on the user's own session bus.
set -eu
if [ -z "${QUORVANE_PRIVATE_BUS:-}" ]; then
    echo "reader-bus.sh: runs only on a private bus (tests/app/bus/private-bus.sh)" >&2
    exit 1
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-reader-XXXXXX")
xserver=
launcher=
finish() {
    for pid in $launcher $xserver; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 1' INT TERM
# Waits (up to 30 s) until the command succeeds, while the process $1 runs.
await() {
    process=$1
    what=$2
    shift 2
    i=0
    until "$@"; do
        i=$((i + 1))
        if [ "$i" -gt 600 ] || ! kill -0 "$process" 2>/dev/null; then
            echo "reader-bus.sh: $what did not start" >&2
            exit 1
        fi
        sleep 0.05
    done
}
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dir/display" >/dev/null 2>&1 &
xserver=$!
await "$xserver" "the X server" grep -q '[0-9]' "$dir/display"
export DISPLAY=":$(tr -dc '0-9' <"$dir/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
registered() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
await "$launcher" "the accessibility bus" registered
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
status=0
"$@" || status=$?
exit "$status"
