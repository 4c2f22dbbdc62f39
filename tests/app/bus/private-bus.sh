#!/bin/sh
# Runs a test program on a private D-Bus session bus of its own, with its own home, data, config,
# runtime and lock folders, so that no test reaches the user's bus, keyring or files. Everything is
# removed afterwards; the bus ends with the program.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bus-XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -m 700 "$dir/home" "$dir/data" "$dir/config" "$dir/run"
export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
# The lock files in the run's own folder, never in the user's runtime folder (/run/user/<uid>).
export QUORVANE_LOCK_FOLDER="$dir/locks"
export QUORVANE_PRIVATE_BUS=1
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session --config-file="$here/private-bus.conf" -- "$@" || status=$?
exit "$status"
