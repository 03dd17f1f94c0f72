// File services of the DOS backend.
//
// INT 21h: AH=3Ch (create or truncate), AX=3D00h (open for reading,
// compatibility sharing mode), AH=3Eh (close), AH=3Fh (read), AH=40h
// (write), AH=42h (seek), AX=4400h (device information), AX=5701h (set
// a file's date and time).
// Left out: sharing modes, extended open (AX=6C00h), commit (AH=68h).
//
// AH=3Ch refuses a read-only file with error 5 and, on an existing file,
// keeps its attributes: exactly what os_create promises. A write of zero
// bytes through AH=40h truncates the file at the current position, so it
// is never issued.
//
// DOS opens a device for any name whose base is a device's (CON, CON.TXT,
// PRN, AUX, NUL, LPT1, in any directory), and reading CON waits for keys
// while a printer or serial port may never answer. So every handle that
// AH=3Dh or AH=3Ch gives is asked through AX=4400h what it is, and one that
// is a device is closed again and refused with error 5, except the NUL
// device for writing, which takes everything and never waits.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

// Transfers are split below 64 KB: CX is 16-bit and DOS returns AX.
const size_t CHUNK = 0x8000;

int transfer(uint16_t ah, os_file file, uint8_t *buf, size_t size, size_t *done)
{
    *done = 0;
    while (size > 0) {
        uint16_t want = static_cast<uint16_t>(size < CHUNK ? size : CHUNK);
        dos::regs r;
        r.ax = static_cast<uint16_t>(ah << 8);
        r.bx = static_cast<uint16_t>(file);
        r.cx = want;
        r.dx = dos::near_ptr(buf);
        if (int error = dos::int21(r))
            return error;
        *done += r.ax;
        if (r.ax < want)
            break;  // end of file, a full disk or a console line
        buf += r.ax;
        size -= r.ax;
    }
    return OS_OK;
}

int open_with(uint16_t ax, uint16_t cx, const char *path, os_file *file)
{
    dos::regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dos::near_ptr(path);
    int error = dos::int21(r);
    *file = error ? -1 : r.ax;
    return error;
}

// AX=4400h, device information: DX bit 7 is set for a device, and for a
// character device bit 2 marks NUL.
const uint16_t IS_DEVICE = 0x80;
const uint16_t IS_NUL = 0x04;

// Opens as open_with does and keeps the handle only when it is a file (or,
// with NUL_TOO, the NUL device).
int open_file(uint16_t ax, const char *path, os_file *file, bool nul_too)
{
    if (int error = open_with(ax, 0, path, file))
        return error;
    dos::regs r;
    r.ax = 0x4400;
    r.bx = static_cast<uint16_t>(*file);
    bool is_file = dos::int21(r) == 0 && (!(r.dx & IS_DEVICE) || (nul_too && (r.dx & IS_NUL)));
    if (is_file)
        return OS_OK;
    os_close(*file);
    *file = -1;
    return OS_ACCESS_DENIED;
}

}  // namespace

int os_open_read(const char *path, os_file *file)
{
    return open_file(0x3D00, path, file, false);
}

int os_create(const char *path, os_file *file)
{
    return open_file(0x3C00, path, file, true);
}

int os_read(os_file file, void *buf, size_t size, size_t *done)
{
    return transfer(0x3F, file, static_cast<uint8_t *>(buf), size, done);
}

int os_write(os_file file, const void *buf, size_t size, size_t *done)
{
    return transfer(0x40, file, static_cast<uint8_t *>(const_cast<void *>(buf)), size, done);
}

int os_close(os_file file)
{
    dos::regs r;
    r.ax = 0x3E00;
    r.bx = static_cast<uint16_t>(file);
    return dos::int21(r);
}

int os_seek(os_file file, int32_t offset, int origin, uint32_t *position)
{
    dos::regs r;
    r.ax = static_cast<uint16_t>(0x4200 | (origin & 0xFF));
    r.bx = static_cast<uint16_t>(file);
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(offset);
    int error = dos::int21(r);
    if (!error && position)
        *position = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    return error;
}

int os_set_file_time(os_file file, uint16_t date, uint16_t time)
{
    dos::regs r;
    r.ax = 0x5701;
    r.bx = static_cast<uint16_t>(file);
    r.cx = time;
    r.dx = date;
    return dos::int21(r);
}

bool os_is_console(os_file file)
{
    dos::regs r;
    r.ax = 0x4400;
    r.bx = static_cast<uint16_t>(file);
    if (dos::int21(r))
        return false;
    // Bit 7: a device; bits 0 and 1: the console's input and output.
    return (r.dx & 0x80) && (r.dx & 0x03);
}
