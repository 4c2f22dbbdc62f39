#!/bin/sh
# Runs a test program on a headless Wayland compositor of its own (Debian's weston, headless
# backend) with Qt's Wayland platform: a private runtime folder holds the compositor's socket, no X
# display is reachable, and the compositor ends with the run. Listing the tests needs no compositor.
set -eu
case "$*" in
*--gtest_list_tests*) exec "$@" ;;
esac
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-wayland-XXXXXX")
chmod 700 "$dir"
compositor=
finish() {
    if [ -n "$compositor" ]; then
        kill "$compositor" 2>/dev/null || true
        wait "$compositor" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 1' INT TERM
export XDG_RUNTIME_DIR="$dir"
# Weston 10 (Debian 12) names its backends by file, later ones by name.
backend=headless
weston --help 2>&1 | grep 'headless-backend.so' >/dev/null && backend=headless-backend.so
weston --backend="$backend" --socket=wayland-quorvane --idle-time=0 --no-config --width=1280 --height=1024 \
    >"$dir/weston.log" 2>&1 &
compositor=$!
i=0
while [ ! -S "$dir/wayland-quorvane" ]; do
    i=$((i + 1))
    if [ "$i" -gt 600 ] || ! kill -0 "$compositor" 2>/dev/null; then
        echo "wayland.sh: the compositor did not start:" >&2
        cat "$dir/weston.log" >&2
        exit 1
    fi
    sleep 0.05
done
unset DISPLAY
export WAYLAND_DISPLAY=wayland-quorvane QT_QPA_PLATFORM=wayland QUORVANE_TEST_WAYLAND=1
status=0
"$@" || status=$?
exit "$status"
