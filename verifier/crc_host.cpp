// crc_block for the host build: the fastest kernel this CPU runs, chosen on
// first use.
#include "verifier/crc.h"
#include "verifier/crc_kernels.h"

namespace {

bool always()
{
    return true;
}

}  // namespace

const crc_kernel crc_kernels[] = {
    {"bytewise", always, crc_bytewise},
    {"slice16", always, crc_slice16},
    {"pclmul-128", crc_has_clmul128, crc_clmul128},
    {"vpclmul-256", crc_has_clmul256, crc_clmul256},
    {"vpclmul-512", crc_has_clmul512, crc_clmul512},
};
const int crc_kernel_count = sizeof crc_kernels / sizeof crc_kernels[0];

bool crc_kernel_agrees(const crc_kernel &kernel)
{
    // Two whole blocks and a short one: every path a kernel has.
    enum { SAMPLE = 2 * CRC_BLOCK_SIZE + 77 };
    unsigned char sample[SAMPLE];
    uint32_t x = 0x2545F491;
    for (unsigned char &byte : sample) {
        x = x * 1103515245 + 12345;
        byte = static_cast<unsigned char>(x >> 24);
    }
    for (size_t at = 0; at < SAMPLE; at += CRC_BLOCK_SIZE) {
        size_t n = SAMPLE - at < size_t{CRC_BLOCK_SIZE} ? SAMPLE - at : size_t{CRC_BLOCK_SIZE};
        if (kernel.run(0x1D0F, sample + at, n) != crc_bytewise(0x1D0F, sample + at, n))
            return false;
    }
    return kernel.run(0, sample, 0) == 0;
}

const crc_kernel &crc_pick_kernel(const crc_kernel *list, int count)
{
    for (int i = count - 1; i > 0; i--)
        if (list[i].supported() && crc_kernel_agrees(list[i]))
            return list[i];
    return list[0];
}

const crc_kernel &crc_chosen_kernel()
{
    return crc_pick_kernel(crc_kernels, crc_kernel_count);
}

uint16_t crc_block(uint16_t crc, const unsigned char *data, size_t n)
{
    // Chosen once, also when several threads ask first at the same time.
    static const auto chosen = crc_chosen_kernel().run;
    return chosen(crc, data, n);
}
