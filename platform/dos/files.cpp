// File services of the DOS backend.
//
// INT 21h: AH=3Ch (create or truncate), AX=3D00h (open for reading,
// compatibility sharing mode), AH=3Eh (close), AH=3Fh (read), AH=40h
// (write), AH=42h (seek), AX=4400h (device information).
// Left out: sharing modes, extended open (AX=6C00h), commit (AH=68h).
//
// AH=3Ch refuses a read-only file with error 5 and, on an existing file,
// keeps its attributes: exactly what os_create promises. A write of zero
// bytes through AH=40h truncates the file at the current position, so it
// is never issued.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

// Transfers are split below 64 KB: CX is 16-bit and DOS returns AX.
const size_t CHUNK = 0x8000;

int transfer(uint16_t ah, os_file file, uint8_t *buf, size_t size, size_t *done) {
    *done = 0;
    while (size > 0) {
        uint16_t want = static_cast<uint16_t>(size < CHUNK ? size : CHUNK);
        dos::Regs r;
        r.ax = static_cast<uint16_t>(ah << 8);
        r.bx = static_cast<uint16_t>(file);
        r.cx = want;
        r.dx = dos::near_ptr(buf);
        if (int error = dos::int21(r)) return error;
        *done += r.ax;
        if (r.ax < want) break;  // end of file, a full disk or a console line
        buf += r.ax;
        size -= r.ax;
    }
    return OS_OK;
}

int open_with(uint16_t ax, uint16_t cx, const char *path, os_file *file) {
    dos::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dos::near_ptr(path);
    int error = dos::int21(r);
    *file = error ? -1 : r.ax;
    return error;
}

}  // namespace

int os_open_read(const char *path, os_file *file) { return open_with(0x3D00, 0, path, file); }

int os_create(const char *path, os_file *file) { return open_with(0x3C00, 0, path, file); }

int os_read(os_file file, void *buf, size_t size, size_t *done) {
    return transfer(0x3F, file, static_cast<uint8_t *>(buf), size, done);
}

int os_write(os_file file, const void *buf, size_t size, size_t *done) {
    return transfer(0x40, file, static_cast<uint8_t *>(const_cast<void *>(buf)), size, done);
}

int os_close(os_file file) {
    dos::Regs r;
    r.ax = 0x3E00;
    r.bx = static_cast<uint16_t>(file);
    return dos::int21(r);
}

int os_seek(os_file file, int32_t offset, int origin, uint32_t *position) {
    dos::Regs r;
    r.ax = static_cast<uint16_t>(0x4200 | (origin & 0xFF));
    r.bx = static_cast<uint16_t>(file);
    r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.dx = static_cast<uint16_t>(offset);
    int error = dos::int21(r);
    if (!error && position) *position = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    return error;
}

bool os_is_console(os_file file) {
    dos::Regs r;
    r.ax = 0x4400;
    r.bx = static_cast<uint16_t>(file);
    if (dos::int21(r)) return false;
    // Bit 7: a device; bits 0 and 1: the console's input and output.
    return (r.dx & 0x80) && (r.dx & 0x03);
}
