// The positional read of verifile's read-ahead over the platform layer
// alone: the handle is moved to the position and read with crc_read, the
// two under one lock, so that no other thread moves it in between. The
// layer's offsets are signed 32-bit: a position beyond 2 GB is reached in
// steps from the start.
#include <mutex>

#include "verifier/crc.h"
#include "verifier/read_at.h"

namespace {

std::mutex positioning;

int seek_to(os_file file, uint64_t position)
{
    if (position > UINT32_MAX)
        return OS_GENERAL_FAILURE;  // beyond what the layer's positions reach
    uint32_t left = static_cast<uint32_t>(position);
    int origin = OS_SEEK_SET;
    int error = OS_OK;
    do {
        uint32_t step = left < INT32_MAX ? left : INT32_MAX;
        error = os_seek(file, static_cast<int32_t>(step), origin, nullptr);
        origin = OS_SEEK_CUR;
        left -= step;
    } while (error == OS_OK && left > 0);
    return error;
}

}  // namespace

int crc_read_at(os_file file, uint64_t position, unsigned char *buf, size_t size, size_t *n)
{
    std::lock_guard<std::mutex> held(positioning);
    *n = 0;
    if (int error = seek_to(file, position))
        return error;
    return crc_read(file, buf, size, n);
}

// The layer maps nothing: every byte goes through its reads.
const unsigned char *crc_map(os_file, uint64_t, uint64_t)
{
    return nullptr;
}

void crc_unmap(const unsigned char *, uint64_t) {}

bool crc_block_mapped(uint16_t *, const unsigned char *, uint64_t)
{
    return false;
}

uint64_t crc_mapped(os_file, uint64_t, uint64_t, uint16_t *)
{
    return 0;
}

bool crc_opened_size(os_file, uint64_t *)
{
    // Every file is read to the read that finds its end, through the layer.
    return false;
}

bool crc_cached(os_file)
{
    // The layer cannot tell: every file is read as a cached one, in spans.
    return true;
}
