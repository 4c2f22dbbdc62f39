#!/usr/bin/env bash
# Installs what is missing (through sudo for a normal user), builds the program in Release and
# starts it. Needs no root once the packages are there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake --preset release >/dev/null
# The program alone: the release tree's tests and benchmarks are built by their own commands.
cmake --build --preset release -j "$(nproc)" --target quorvane
exe=build/release/src/app/quorvane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the program on a virtual one (xvfb-run)." >&2
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" "$@"
fi
exec "$exe" "$@"
