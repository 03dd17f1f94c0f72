#!/bin/sh
# Builds the fuzz targets (fuzz/, libFuzzer under ASan+UBSan, clang) in
# build-fuzz, replays every seed corpus, then fuzzes each target for
# FUZZ_SECONDS seconds (30), as many at once as there are cores. The seed
# corpora in the repository are never changed: each target works on a copy
# in build-fuzz/work/. A finding (crash, sanitizer report, failed check,
# hang, runaway memory) is kept in build-fuzz/findings/ and fails the run.
set -eu
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc 2>/dev/null || echo 2)
cxx=${FUZZ_CXX:-clang++}
build=build-fuzz
targets="fuzz_checksum_list fuzz_select_mode fuzz_dos_path fuzz_package"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "fuzz: $cxx not found: the fuzz targets need clang (scripts/setup.sh installs it)"
    exit 1
fi

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx"
cmake --build "$build" -j "$jobs"

# Every seed once.
ctest --test-dir "$build" -j "$jobs" --output-on-failure

work="$build/work"
findings="$build/findings"
rm -rf "$work" "$findings"
mkdir -p "$work" "$findings"

fuzz_one() {
    mkdir -p "$work/$1"
    cp fuzz/corpus/"$1"/* "$work/$1/"
    "$build/$1" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$1-" "$work/$1" >"$work/$1.log" 2>&1
    echo $? >"$work/$1.status"
}

running=0
for target in $targets; do
    fuzz_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

status=0
for target in $targets; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -n 1)
    found=$(find "$findings" -name "$target-*" -type f | wc -l)
    if [ "$(cat "$work/$target.status")" != 0 ] || [ "$found" -ne 0 ]; then
        echo "fuzz: $target: FAILED after ${runs:-?} executions; see $work/$target.log"
        tail -n 40 "$work/$target.log"
        status=1
    else
        echo "fuzz: $target: ${runs:-?} executions in ${seconds}s, no findings"
    fi
done
exit "$status"
