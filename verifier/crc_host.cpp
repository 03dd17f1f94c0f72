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

const crc_kernel &crc_chosen_kernel()
{
    int best = 0;
    for (int i = 0; i < crc_kernel_count; i++)
        if (crc_kernels[i].supported())
            best = i;
    return crc_kernels[best];
}

uint16_t crc_block(uint16_t crc, const unsigned char *data, size_t n)
{
    // Chosen once, also when several threads ask first at the same time.
    static const auto chosen = crc_chosen_kernel().run;
    return chosen(crc, data, n);
}
