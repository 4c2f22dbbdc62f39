#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the core tests under the thread
# sanitizer, each fuzz target for a short run from its corpus, the Debian package (built from the
# release tree, installed and checked), the package and the whole suite again on Debian 13 in a root
# of its own (scripts/debian13.sh), and last the whole suite under the address and
# undefined-behaviour sanitizers, whose summary ends the output. Each phase says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/phases.sh
source scripts/phases.sh

bash scripts/setup-deps.sh debootstrap rsync
phase "packages"

# The Debian 13 root and its packages are made while the core builds here: apt's downloads and
# unpacking wait on the network and the disk more than on the processor.
mkdir -p build
bash scripts/debian13.sh prepare >build/debian13-prepare.log 2>&1 &
preparing=$!
# Never left behind half done, however this run ends: apt in the root finishes first.
trap 'wait "$preparing" 2>/dev/null || true' EXIT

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

# The same suite and package test on Debian 13, in a root of its own (on a Debian 13 machine the
# phases above have done it already). A preparation that failed is done again here, in the open.
wait "$preparing" || true
grep '^== ' build/debian13-prepare.log || true
bash scripts/debian13.sh
phase "Debian 13 (packages, package, whole suite)"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
phase "address-sanitizer build (everything)"
# Its time is ctest's own last line, which closes the output.
ctest --preset asan -j "$jobs"
