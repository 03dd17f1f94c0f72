#!/bin/sh
# Builds everything and runs every test: unit, end-to-end, fault-injection
# and DOSBox tests, the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, verifile's worker threads under
# ThreadSanitizer, and every fuzz target for a bounded time.
#
# Every stage runs, whichever failed before it; the run ends with one line
# per stage ("passed" or "FAILED") and then the closing summary of the main
# suite as ctest printed it, and exits 1 when any stage failed.
#
# TEST_SH_DRY=1 runs no stage but reports each as passed, except those named
# in TEST_SH_FAIL (space-separated stage names: format build suite sanitizers
# threads fuzz), which fail: it checks this script's own report.
set -u
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
dry=${TEST_SH_DRY:-}
failing=" ${TEST_SH_FAIL:-} "
suite_log=$(mktemp)
trap 'rm -f "$suite_log"' EXIT

summary=""
failed=0

# stage NAME COMMAND...: runs COMMAND and records NAME's result.
stage() {
    name=$1
    shift
    echo "== test: $name"
    if [ -n "$dry" ]; then
        case "$failing" in
            *" $name "*) false ;;
            *) true ;;
        esac
    else
        "$@"
    fi
    if [ $? = 0 ]; then
        result=passed
    else
        result=FAILED
        failed=1
    fi
    summary="$summary$(printf '%-11s %s' "$name" "$result")
"
}

build() {
    cmake -S . -B build -G Ninja && cmake --build build -j "$jobs"
}

# The main suite; its output also goes to a log whose closing summary ends
# the run.
suite() {
    if [ -n "$dry" ]; then
        return 0
    fi
    status_file=$(mktemp)
    { ctest --test-dir build -j "$jobs" --output-on-failure; echo $? >"$status_file"; } 2>&1 |
        tee "$suite_log"
    status=$(cat "$status_file")
    rm -f "$status_file"
    return "$status"
}

[ -n "$dry" ] || sh scripts/setup.sh || exit 1

stage format sh scripts/format.sh --check
stage build build
stage suite suite
stage sanitizers sh scripts/sanitize.sh
stage threads sh scripts/tsan.sh
stage fuzz sh scripts/fuzz.sh

echo
echo "== test: summary"
printf '%s' "$summary"
# ctest's own closing lines (from its last "NN% tests passed" on) come last.
if [ -s "$suite_log" ]; then
    echo
    start=$(grep -n '% tests passed' "$suite_log" | tail -n 1 | cut -d: -f1)
    sed -n "${start:-1},\$p" "$suite_log"
fi
exit "$failed"
