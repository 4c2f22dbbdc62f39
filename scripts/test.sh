#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the core tests under the thread
# sanitizer, each fuzz target for a short run from its corpus, the Debian package (built from the
# release tree, installed and checked), and last the whole suite under the address and
# undefined-behaviour sanitizers, whose summary ends the output. Each phase says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
phase_start=$SECONDS
phase() {
    local now=$SECONDS
    printf '== %s: %d s (%d s in all)\n' "$1" $((now - phase_start)) $((now - started))
    phase_start=$now
}

bash scripts/setup-deps.sh
phase "packages"

jobs=$(nproc)
# The workers, the history's threads and the cancel paths run concurrently.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
phase "thread-sanitizer build (core)"
ctest --preset tsan -j "$jobs"
phase "thread-sanitizer tests (core)"

FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh
phase "fuzz targets"

bash tests/package/test_package.sh
phase "package"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
phase "address-sanitizer build (everything)"
# Its time is ctest's own last line, which closes the output.
ctest --preset asan -j "$jobs"
