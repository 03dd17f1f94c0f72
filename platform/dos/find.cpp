// Directory search of the DOS backend.
//
// INT 21h: AH=1Ah (set DTA), AH=4Eh (find first), AH=4Fh (find next).
// Left out: AH=2Fh (get DTA): the DTA is set before every call and never
// given back, so the default one at PSP:80h (over the command tail, which
// the start-up code has copied) is not restored. Long names (AX=714Eh).
//
// The 43-byte DTA lives in os_find_data::state, so several searches can be
// open at once: DOS keeps all of a search's state in it.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

// DTA layout after AH=4Eh/4Fh.
enum { DTA_ATTRIBUTE = 21, DTA_SIZE = 26, DTA_NAME = 30, DTA_BYTES = 43 };
static_assert(sizeof(os_find_data::state) >= DTA_BYTES, "the DTA must fit the search state");

void set_dta(os_find_data *found)
{
    dos::regs r;
    r.ax = 0x1A00;
    r.dx = dos::near_ptr(found->state);
    dos::int21(r);
}

void unpack(os_find_data *found)
{
    const unsigned char *dta = found->state;
    found->attributes = dta[DTA_ATTRIBUTE];
    found->size = static_cast<uint32_t>(dta[DTA_SIZE]) |
                  static_cast<uint32_t>(dta[DTA_SIZE + 1]) << 8 |
                  static_cast<uint32_t>(dta[DTA_SIZE + 2]) << 16 |
                  static_cast<uint32_t>(dta[DTA_SIZE + 3]) << 24;
    unsigned n = 0;
    for (; n < 12 && dta[DTA_NAME + n] != '\0'; ++n)
        found->name[n] = static_cast<char>(dta[DTA_NAME + n]);
    found->name[n] = '\0';
}

int search(uint16_t ax, os_find_data *found, const char *pattern, unsigned attributes)
{
    set_dta(found);
    dos::regs r;
    r.ax = ax;
    r.cx =
        static_cast<uint16_t>(attributes & (OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY));
    r.dx = dos::near_ptr(pattern);
    int error = dos::int21(r);
    if (error) {
        found->name[0] = '\0';
        return error;
    }
    unpack(found);
    return OS_OK;
}

}  // namespace

int os_find_first(const char *pattern, unsigned attributes, os_find_data *found)
{
    return search(0x4E00, found, pattern, attributes);
}

int os_find_next(os_find_data *found)
{
    return search(0x4F00, found, nullptr, 0);
}

void os_find_close(os_find_data *) {}
