// Process services of the DOS backend.
//
// INT 21h: AH=4Ch (terminate with return code), AH=2Ah and AH=2Ch (date
// and time). The environment is read
// directly from the segment at PSP:2Ch; AH=62h (get PSP) is not needed in
// the tiny model, where CS is the PSP.
// Left out: the DOS 1 exits (INT 20h, AH=00h), which lose the exit status.
#include "platform/dos/int21.h"
#include "platform/platform.h"

const bool os_console_crlf = true;

// The start-up code has already made argc/argv DOS-shaped.
void os_start(int *, char ***) {}

void os_exit(int status)
{
    dos::regs r;
    r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
    dos::int21(r);
    __builtin_unreachable();
}

void os_get_date_time(os_date_time *now)
{
    dos::regs r;
    r.ax = 0x2A00;
    dos::int21(r);
    now->year = r.cx;
    now->month = static_cast<uint8_t>(r.dx >> 8);
    now->day = static_cast<uint8_t>(r.dx);
    r.ax = 0x2C00;
    dos::int21(r);
    now->hour = static_cast<uint8_t>(r.cx >> 8);
    now->minute = static_cast<uint8_t>(r.cx);
    now->second = static_cast<uint8_t>(r.dx >> 8);
}

// Names are compared exactly, as the host's getenv does; DOS's SET stores
// them in upper case.
int os_get_env(const char *name, char *buf, size_t size)
{
    uint16_t env = dos::environment();
    if (env == 0 || dos::environment_end(env) == 0)
        return OS_FILE_NOT_FOUND;
    uint16_t at = 0;
    while (dos::peek(env, at) != 0) {
        uint16_t n = 0;
        while (name[n] != '\0' && dos::peek(env, static_cast<uint16_t>(at + n)) == name[n])
            ++n;
        if (name[n] == '\0' && dos::peek(env, static_cast<uint16_t>(at + n)) == '=') {
            uint16_t value = static_cast<uint16_t>(at + n + 1);
            for (size_t i = 0;; ++i) {
                if (i >= size) {
                    if (size > 0)
                        buf[0] = '\0';
                    return OS_GENERAL_FAILURE;
                }
                char c = static_cast<char>(dos::peek(env, static_cast<uint16_t>(value + i)));
                buf[i] = c;
                if (c == '\0')
                    return OS_OK;
            }
        }
        while (dos::peek(env, at) != 0)
            ++at;
        ++at;
    }
    return OS_FILE_NOT_FOUND;
}
