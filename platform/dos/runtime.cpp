// What a freestanding clang build still needs: the memory functions the
// compiler emits calls to, the 64-bit helpers of libgcc/compiler-rt, and
// the C++ ABI's few hooks. No INT 21h service is used, except AH=4Ch (via
// os_exit) when a pure virtual function is called.
//
// The loops are kept out of the optimiser's idiom recognition, which would
// otherwise turn memcpy's own loop into a call to memcpy.
#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

#define NO_BUILTIN __attribute__((no_builtin))

extern "C" {

NO_BUILTIN void *memcpy(void *dest, const void *src, size_t n)
{
    auto *d = static_cast<unsigned char *>(dest);
    auto *s = static_cast<const unsigned char *>(src);
    while (n--)
        *d++ = *s++;
    return dest;
}

NO_BUILTIN void *memmove(void *dest, const void *src, size_t n)
{
    auto *d = static_cast<unsigned char *>(dest);
    auto *s = static_cast<const unsigned char *>(src);
    if (d < s) {
        while (n--)
            *d++ = *s++;
    } else {
        d += n;
        s += n;
        while (n--)
            *--d = *--s;
    }
    return dest;
}

NO_BUILTIN void *memset(void *dest, int c, size_t n)
{
    auto *d = static_cast<unsigned char *>(dest);
    while (n--)
        *d++ = static_cast<unsigned char>(c);
    return dest;
}

NO_BUILTIN int memcmp(const void *a, const void *b, size_t n)
{
    auto *p = static_cast<const unsigned char *>(a);
    auto *q = static_cast<const unsigned char *>(b);
    for (; n--; ++p, ++q)
        if (*p != *q)
            return *p < *q ? -1 : 1;
    return 0;
}

NO_BUILTIN size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// 64-bit shifts and division, emitted for uint64_t arithmetic at -Os/-Oz.
// Division is by shift and subtract: slow, small, and only reached by code
// that divides 64-bit values.
int64_t __ashldi3(int64_t a, int b)
{
    uint32_t lo = static_cast<uint32_t>(a),
             hi = static_cast<uint32_t>(static_cast<uint64_t>(a) >> 32);
    if (b >= 32) {
        hi = lo << (b - 32);
        lo = 0;
    } else if (b > 0) {
        hi = hi << b | lo >> (32 - b);
        lo <<= b;
    }
    return static_cast<int64_t>(static_cast<uint64_t>(hi) << 32 | lo);
}

uint64_t __lshrdi3(uint64_t a, int b)
{
    uint32_t lo = static_cast<uint32_t>(a), hi = static_cast<uint32_t>(a >> 32);
    if (b >= 32) {
        lo = hi >> (b - 32);
        hi = 0;
    } else if (b > 0) {
        lo = lo >> b | hi << (32 - b);
        hi >>= b;
    }
    return static_cast<uint64_t>(hi) << 32 | lo;
}

int64_t __ashrdi3(int64_t a, int b)
{
    int32_t hi = static_cast<int32_t>(a >> 32);
    uint32_t lo = static_cast<uint32_t>(a);
    if (b >= 32) {
        lo = static_cast<uint32_t>(hi >> (b - 32));
        hi = hi < 0 ? -1 : 0;
    } else if (b > 0) {
        lo = lo >> b | static_cast<uint32_t>(hi) << (32 - b);
        hi >>= b;
    }
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32 | lo);
}

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t *rem)
{
    uint64_t q = 0, r = 0;
    if (d == 0) {
        // No answer exists; all ones rather than a trap.
        if (rem)
            *rem = n;
        return ~static_cast<uint64_t>(0);
    }
    for (int i = 63; i >= 0; --i) {
        r = r << 1 | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= static_cast<uint64_t>(1) << i;
        }
    }
    if (rem)
        *rem = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d)
{
    return __udivmoddi4(n, d, nullptr);
}

uint64_t __umoddi3(uint64_t n, uint64_t d)
{
    uint64_t r;
    __udivmoddi4(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t a, int64_t b)
{
    bool negative = (a < 0) != (b < 0);
    uint64_t q =
        __udivmoddi4(a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a),
                     b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b), nullptr);
    return static_cast<int64_t>(negative ? 0 - q : q);
}

int64_t __moddi3(int64_t a, int64_t b)
{
    uint64_t r;
    __udivmoddi4(a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a),
                 b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b), &r);
    return static_cast<int64_t>(a < 0 ? 0 - r : r);
}

// A pure virtual called through a half-built object: end the program with
// a status that no program of ours uses.
void __cxa_pure_virtual()
{
    os_exit(255);
}

// Global destructors register here (-fno-use-cxa-atexit); a DOS program
// ends through AH=4Ch and never runs them.
int atexit(void (*)(void))
{
    return 0;
}

}  // extern "C"

// Only a virtual destructor references these; nothing is ever allocated.
void operator delete(void *) noexcept {}
void operator delete(void *, size_t) noexcept {}
