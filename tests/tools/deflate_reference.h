// zlib as the independent reference for deflate data, and sample data of
// the kinds a package holds.
#ifndef TESTS_TOOLS_DEFLATE_REFERENCE_H
#define TESTS_TOOLS_DEFLATE_REFERENCE_H

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tools_test {

// Raw deflate data (no zlib header), as ZIP's method 8 holds it.
inline std::string zlib_deflate(const std::string &data, int level = 9,
                                int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // zlib's bound falls short for stored blocks of a byte or two.
    int status;
    while ((status = deflate(&z, Z_FINISH)) != Z_STREAM_END) {
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw std::runtime_error("deflate");
        out.resize(out.size() * 2 + 64);
        z.next_out = reinterpret_cast<Bytef *>(&out[z.total_out]);
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What zlib makes of raw deflate data, producing at most LIMIT bytes.
struct ZlibResult {
    bool ended = false;  // the last block ended
    int status = Z_OK;
    std::string out;
};

inline ZlibResult zlib_inflate(const std::string &packed, size_t limit = 1 << 24)
{
    ZlibResult r;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("inflateInit2");
    r.out.assign(limit, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(&r.out[0]);
    z.avail_out = static_cast<uInt>(limit);
    r.status = inflate(&z, Z_FINISH);
    r.ended = r.status == Z_STREAM_END;
    r.out.resize(z.total_out);
    inflateEnd(&z);
    return r;
}

inline std::string pseudo_random(size_t size, uint32_t seed)
{
    std::string s(size, '\0');
    for (char &c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Text of CR LF lines from a small vocabulary: it compresses the way a
// program's documentation or settings do, with matches near and far.
inline std::string sample_text(size_t size, uint32_t seed)
{
    static const char *const words[] = {
        "show",  "deck",    "aurora",     "vortex", "channel", "fader", "cue",   "scene",
        "light", "level",   "preset",     "DMX",    "output",  "the",   "a",     "of",
        "to",    "and",     "with",       "value",  "=",       "0",     "255",   "[section]",
        "FILES", "BUFFERS", "C:\\AURORA", "step",   "fade",    "time",  "color", "group"};
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % (sizeof words / sizeof words[0])];
        s += (seed >> 8) % 9 == 0 ? "\r\n" : " ";
    }
    s.resize(size);
    return s;
}

}  // namespace tools_test

#endif
