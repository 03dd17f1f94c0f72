#!/bin/sh
# Builds verifile, mkpackage and the tests of their worker threads once more
# under ThreadSanitizer (build-tsan; only what they need) and runs them: the
# read-ahead over the in-memory stand-in, verifile end to end on threads
# against the sequential program, and mkpackage's block deflaters on one
# thread and several. A report from any process, a test
# or a program it runs, fails the run: the reports go to
# build-tsan/sanitizer-logs/.
set -eu
cd "$(dirname "$0")/.."
. scripts/sanitizers.sh

jobs=$(nproc 2>/dev/null || echo 2)
build=build-tsan
flags="-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer"

configure_sanitized "$build" "$flags" "-fsanitize=thread"
cmake --build "$build" -j "$jobs" --target verifier_ahead_tests verifier_tests verifile \
    verifile_sequential crclist tools_test

fresh_logs "$build"
TSAN_OPTIONS="log_path=$logs/tsan:halt_on_error=1:second_deadlock_stack=1"
export TSAN_OPTIONS

status=0
"$build/bin/verifier_ahead_tests" || status=1
"$build/bin/verifier_tests" || status=1
"$build/bin/tools_test" --gtest_filter='Package.DeflatesInBlocks*' || status=1

check_logs tsan "$status"
echo "tsan: verifile's and mkpackage's threads passed under ThreadSanitizer, no reports"
