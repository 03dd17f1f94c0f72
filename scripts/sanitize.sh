#!/bin/sh
# Builds the host programs and every test once more under AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan; the DOS programs are not built
# there) and runs the whole test suite. A sanitizer report from any process,
# a test or a program a test runs, fails the run, whatever the test made of
# the program's exit status: the reports go to build-asan/sanitizer-logs/.
set -eu
cd "$(dirname "$0")/.."
. scripts/sanitizers.sh

jobs=$(nproc 2>/dev/null || echo 2)
build=build-asan
# -O1 and line tables only: quick to build, quick to run, and the reports
# still name file and line.
flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

configure_sanitized "$build" "$flags" "-fsanitize=address,undefined"
cmake --build "$build" -j "$jobs"

fresh_logs "$build"
ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS UBSAN_OPTIONS

# The fault sweeps (Faults/...) run programs that carry both sanitizers in
# every build; the ordinary test run sweeps them already, and here they
# would take most of the time.
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure -E '^Faults/' || status=1

check_logs sanitize "$status"
echo "sanitize: every test passed under ASan+UBSan, no sanitizer reports"
