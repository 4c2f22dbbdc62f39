#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and makes the Debian package from the
# project's install rules. Prints the path of the .deb as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh >&2
cmake --preset release >/dev/null
# Only what the package holds: the tests and benchmarks of the release tree are not needed here.
cmake --build --preset release -j "$(nproc)" --target quorvane quorvane_icons quorvane_docs >&2
rm -f build/release/quorvane_*.deb
(cd build/release && cpack -G DEB >&2)
deb=$(ls build/release/quorvane_*.deb)
echo "$PWD/$deb"
