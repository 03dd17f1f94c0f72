#!/bin/sh
# Builds the host programs and the benchmarks for Release and runs them all:
# the checksum kernels in memory (Google Benchmark, GB/s per kernel), then
# verifile against plain reads of the same bytes on as many threads (pread
# threads, cat, an open/read/close loop), cksum and sha1sum -c, on one large
# file cached and cold, on all cores, one and two, and on many small files,
# as ratios measured side by side with peak memory; then packages,
# and how the package stub's time grows with the number of entries.
#
#   sh bench/run.sh
#
# Settings (environment):
#   BENCH_BIG_MIB      size of the large file in MiB (default 1024)
#   BENCH_SMALL_FILES  number of 4 KiB files (default 10000)
#   BENCH_TINY_FILES   number of 1 KiB files (default 100000; 0 skips them)
#   BENCH_RUNS         rounds; medians are printed (default 7)
#   BENCH_BUILD_DIR    build directory (default build-bench)
# The data is made at run time in a temporary directory (TMPDIR) and removed
# at the end; it needs the large file's size in free space there.
set -eu
cd "$(dirname "$0")/.."

big=${BENCH_BIG_MIB:-1024}
small=${BENCH_SMALL_FILES:-10000}
tiny=${BENCH_TINY_FILES:-100000}
runs=${BENCH_RUNS:-7}
build=${BENCH_BUILD_DIR:-build-bench}

have() { command -v "$1" >/dev/null 2>&1; }
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "ok installed"; then
    if [ "$(id -u)" = 0 ] && have apt-get; then
        echo "bench: installing libbenchmark-dev"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            libbenchmark-dev >/dev/null
    else
        echo "bench: libbenchmark-dev is missing (not root: install it to run the benchmarks)"
        exit 1
    fi
fi
for tool in cat cksum sha1sum env taskset; do
    have "$tool" || { echo "bench: $tool (coreutils, util-linux) is missing"; exit 1; }
done

# The DOS stub, for the surveys under DOSBox, when clang is there to build it.
dos=OFF dos_targets=""
if have dosbox && { have clang-14 || have clang; }; then
    dos=ON dos_targets=letmeout_dos
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDESKPREP_BUILD_BENCH=ON \
    -DDESKPREP_BUILD_TESTS=OFF -DDESKPREP_BUILD_DOS=$dos >/dev/null
if ! cmake --build "$build" --target verifile crc_kernels_bench programs_bench read_peer \
        deskprep command attrib letmeout mkpackage $dos_targets >/dev/null; then
    echo "bench: the build failed (is bench/ added to the top-level CMakeLists.txt" \
         "under DESKPREP_BUILD_BENCH?)"
    exit 1
fi

flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
        grep -x -E 'pclmulqdq|sse4_1|avx2|avx512f|avx512bw|vpclmulqdq' | tr '\n' ' ')
echo "machine: $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)"
echo "CPU flags the kernels use: ${flags:-none}"
echo

echo "== checksum kernels in memory"
"$build/bin/crc_kernels_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_counters_tabular=true 2>&1 | grep -v -E '_(mean|stddev|cv) '
echo

echo "== verifile against its peers"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT TERM
"$build/bin/programs_bench" --verifile "$build/bin/verifile" --peer "$build/bin/read_peer" \
    --dir "$dir" --big-mib "$big" --small-files "$small" --tiny-files "$tiny" --runs "$runs"
echo

echo "== packages: size and time against zip -9, install against cp + unzip -o and bsdtar -xf"
RUNS=$runs bash bench/package_bench.sh "$build"
echo

echo "== package surveys: per entry against unzip -l, unzip -t and cp + unzip -o"
RUNS=$runs bash bench/survey_bench.sh "$build"
