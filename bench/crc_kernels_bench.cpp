// The checksum kernels in memory, in GB/s (10^9 bytes a second), on the
// lengths verifile meets: a 4 KiB file, one block, one read of the host
// build (CRC_READ_SIZE: 64 blocks, 1 MB). Kernels this CPU cannot run are
// left out and named.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

void run_kernel(benchmark::State &state, const crc_kernel *kernel)
{
    size_t n = static_cast<size_t>(state.range(0));
    // Aligned as the static read buffer is, and warm in the cache as it is
    // after the read that filled it.
    alignas(64) static unsigned char data[CRC_READ_SIZE];
    for (size_t i = 0; i < n; i++)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 11));
    uint16_t crc = 0;
    for (auto _ : state) {
        crc = kernel->run(crc, data, n);
        benchmark::DoNotOptimize(crc);
    }
    state.counters["GB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                           benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string skipped;
    for (int i = 0; i < crc_kernel_count; i++) {
        const crc_kernel *kernel = &crc_kernels[i];
        if (!kernel->supported()) {
            skipped += std::string(skipped.empty() ? "" : ", ") + kernel->name;
            continue;
        }
        benchmark::RegisterBenchmark(kernel->name, run_kernel, kernel)
            ->Arg(4096)
            ->Arg(CRC_BLOCK_SIZE)
            ->Arg(CRC_READ_SIZE);
    }
    benchmark::AddCustomContext("crc_block kernel", crc_chosen_kernel().name);
    benchmark::AddCustomContext("not on this CPU", skipped.empty() ? "none" : skipped);
    benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
