// Inflating with zlib, for the host build of the stub: the calls of
// inflate.h over zlib's inflate, which is several times as fast as the
// DOS build's own decoder (inflate.cpp) and accepts the same streams (the
// tests hold the two side by side). zlib keeps its own window, and the
// caller's goes unused: zlib inflates into a larger buffer of its own
// (with an output of one window it would copy each into its window and
// leave its fast loop at each window's end), handed to the write function
// a window at a time when full, and what is left once the last block has
// ended, as inflate.cpp does. A stream that zlib cannot start on (no
// memory) is refused as one that cannot be inflated.
#include <zlib.h>

#include "tools/letmeout/inflate.h"

namespace {

enum { OUTPUT_SIZE = 8 * INFLATE_WINDOW_SIZE };
unsigned char output[OUTPUT_SIZE];

// Hands SIZE bytes of output to the write function a window at a time.
bool write_all(const inflate_io &io, const unsigned char *data, size_t size)
{
    for (size_t at = 0; at < size; at += INFLATE_WINDOW_SIZE) {
        size_t n = size - at < INFLATE_WINDOW_SIZE ? size - at : size_t{INFLATE_WINDOW_SIZE};
        if (!io.write(io.context, data + at, n))
            return false;
    }
    return true;
}

}  // namespace

inflate_result inflate_data(const inflate_io &io, unsigned char *)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return INFLATE_INVALID;
    z.next_out = output;
    z.avail_out = OUTPUT_SIZE;
    bool input_ended = false;
    inflate_result result;
    for (;;) {
        if (z.avail_in == 0 && !input_ended) {
            const unsigned char *data = nullptr;
            size_t n = io.read(io.context, &data);
            input_ended = n == 0;
            z.next_in = const_cast<Bytef *>(data);
            z.avail_in = static_cast<uInt>(n);
        }
        int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            size_t left = OUTPUT_SIZE - z.avail_out;
            result = write_all(io, output, left) ? INFLATE_OK : INFLATE_STOPPED;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result = INFLATE_INVALID;
            break;
        }
        if (z.avail_out == 0) {
            if (!write_all(io, output, OUTPUT_SIZE)) {
                result = INFLATE_STOPPED;
                break;
            }
            z.next_out = output;
            z.avail_out = OUTPUT_SIZE;
        } else if (input_ended && z.avail_in == 0) {
            result = INFLATE_SHORT;
            break;
        }
    }
    inflateEnd(&z);
    return result;
}
