#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the core tests once more under the
# address and undefined-behaviour sanitizers first, then the Debian package (built from the
# release tree, installed and checked), then the whole suite, whose summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$jobs"

bash tests/package/test_package.sh

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
