#!/bin/sh
# Builds everything and runs every test: unit, end-to-end, fault-injection
# and DOSBox tests, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, verifile's worker threads under
# ThreadSanitizer, and every fuzz target for a bounded time.
set -eu
cd "$(dirname "$0")/.."

sh scripts/setup.sh
sh scripts/format.sh --check
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja
cmake --build build -j "$jobs"

sh scripts/sanitize.sh
sh scripts/tsan.sh
sh scripts/fuzz.sh

# Last, so that its summary closes the run.
ctest --test-dir build -j "$jobs" --output-on-failure
