#!/usr/bin/env bash
# The browser helper (quorvane-browser) takes the place of the engine's own helper program, whose
# exported functions the engine calls from inside its sandbox (the time-zone calls): every function
# that program exports, the helper exports too.
# Usage: browser-exports.sh <quorvane-browser> <the engine's own helper>
set -euo pipefail
ours=$1
theirs=$2
if [ ! -x "$theirs" ]; then
    echo "The engine's own helper is not at $theirs." >&2
    exit 1
fi
functions() { nm -D --defined-only "$1" | awk '$2 == "T" || $2 == "W" || $2 == "i" { print $3 }' | sort -u; }
expected=$(functions "$theirs")
if [ -z "$expected" ]; then
    echo "The engine's own helper exports no function: nothing to compare, check what it does now." >&2
    exit 1
fi
missing=$(comm -23 <(echo "$expected") <(functions "$ours"))
if [ -n "$missing" ]; then
    echo "quorvane-browser does not export what the engine's own helper exports:" $missing >&2
    exit 1
fi
echo "Both export:" $expected
