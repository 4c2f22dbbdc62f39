#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the core tests under the address and
# undefined-behaviour sanitizers, then under the thread sanitizer, then each fuzz target for a short
# run from its corpus, then the Debian package (built from the release tree, installed and
# checked), then the whole suite, whose summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$jobs"

# The workers, the history's threads and the cancel paths run concurrently.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh

bash tests/package/test_package.sh

cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
