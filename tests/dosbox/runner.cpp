// RUNNER.EXE: runs a DOS program with its standard handles on files and
// records its exit code, which DOSBox's shell can neither redirect (there
// is no 2>) nor store reliably (an "if errorlevel" line truncates its
// target even when false).
//
//   RUNNER PROGRAM [ARGUMENTS]
//
// The files are in the runner's own directory: IN.TXT for handle 0 (when it
// exists; otherwise the runner's own handle 0 stays), OUT.TXT and ERR.TXT,
// created for handles 1 and 2, and RC.TXT, which receives the exit code
// that AH=4Dh reports (its AL), or "exec error N", then the drive and
// directory current after the program ended and the current directory of
// every other drive, a line each ("C:\START"): DOS keeps them system-wide,
// so what a program leaves behind shows here. Fixed names keep the
// runner's own words short: the 126 characters of a command tail hold the
// runner's line, and the program gets what is left. PROGRAM is a full file
// name, since EXEC searches nothing; ARGUMENTS go to it exactly as typed.
//
// INT 21h: AH=3Ch/3Dh/3Eh/40h (files), AH=46h (force a handle onto a
// file), AH=4Ah (shrink), AX=4B00h (EXEC, in exec.S), AH=4Dh (return code),
// AH=19h/47h (current drive and directories).
// The files are opened, forced onto 0 to 2 and closed again before EXEC, so
// the program under test sees no extra handles (DOS gives a process 20);
// afterwards 0 to 2 are forced back onto CON rather than kept in duplicates
// made with AH=45h.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

void put(os_file file, const char *text)
{
    size_t n = 0, done;
    while (text[n])
        ++n;
    os_write(file, text, n, &done);
}

void put_number(os_file file, int value)
{
    char digits[12];
    int n = 0;
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do
        digits[n++] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    if (value < 0)
        digits[n++] = '-';
    char text[13];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    put(file, text);
}

int force(os_file file, int target)
{
    dos::regs r;
    r.ax = 0x4600;
    r.bx = static_cast<uint16_t>(file);
    r.cx = static_cast<uint16_t>(target);
    return dos::int21(r);
}

// Opens (or creates) FILE and makes handle TARGET refer to it.
int redirect(const char *path, bool input, int target)
{
    os_file file;
    int error = input ? os_open_read(path, &file) : os_create(path, &file);
    if (error)
        return error;
    error = force(file, target);
    os_close(file);
    return error;
}

int exit_code()
{
    dos::regs r;
    r.ax = 0x4D00;
    dos::int21(r);
    return r.ax & 0xFF;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The tail after the first SKIP words, blank included, as typed.
const char *rest_of_tail(const char *tail, int skip)
{
    while (skip-- > 0) {
        while (blank(*tail))
            ++tail;
        while (*tail && !blank(*tail))
            ++tail;
    }
    return tail;
}

struct [[gnu::packed]] ExecBlock {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

}  // namespace

// FILE in the runner's own directory.
void beside_self(const char *self, const char *file, char *path)
{
    size_t cut = 0, n = 0;
    for (; self[n] && n < 100; ++n)
        if (self[n] == '\\' || self[n] == ':')
            cut = n + 1;
    for (n = 0; n < cut; ++n)
        path[n] = self[n];
    while (*file)
        path[n++] = *file++;
    path[n] = '\0';
}

// "X:\DIR" for DRIVE (0 for A:) and a line end; nothing for a drive that
// names none.
void put_directory(os_file file, int drive)
{
    char dir[72];
    if (os_get_current_dir(drive, dir, sizeof dir) != OS_OK)
        return;
    char head[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    put(file, head);
    put(file, dir);
    put(file, "\r\n");
}

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    if (argc < 2) {
        put(OS_STDERR, "usage: RUNNER PROGRAM [ARGUMENTS]\r\n");
        return 2;
    }
    char in[112], out[112], err[112], rc[112];
    beside_self(argv[0], "IN.TXT", in);
    beside_self(argv[0], "OUT.TXT", out);
    beside_self(argv[0], "ERR.TXT", err);
    beside_self(argv[0], "RC.TXT", rc);
    const char *program = argv[1];

    char tail[128];
    const char *rest = rest_of_tail(dos::command_tail(), 1);
    int n = 0;
    while (rest[n] && n < 126) {
        tail[1 + n] = rest[n];
        ++n;
    }
    tail[0] = static_cast<char>(n);
    tail[1 + n] = '\r';

    uint16_t segment = dos::psp();
    ExecBlock block = {0, dos::near_ptr(tail), segment, 0x5C, segment, 0x6C, segment};

    unsigned attributes;
    int error = 0;
    if (os_get_attributes(in, &attributes) == OS_OK)
        error = redirect(in, true, OS_STDIN);
    if (!error)
        error = redirect(out, false, OS_STDOUT);
    if (!error)
        error = redirect(err, false, OS_STDERR);
    if (!error) {
        dos::regs r;
        r.ax = 0x4A00;
        r.bx = dos::memory_paragraphs();
        error = dos::int21(r);
    }
    if (!error)
        error = dos_exec(program, &block);
    int code = error ? 0 : exit_code();
    redirect("CON", true, OS_STDIN);
    redirect("CON", false, OS_STDOUT);
    redirect("CON", false, OS_STDERR);

    os_file file;
    if (os_create(rc, &file))
        return 1;
    if (error)
        put(file, "exec error ");
    put_number(file, error ? error : code);
    put(file, "\r\n");
    int current = os_get_drive();
    put_directory(file, current);
    // Y: is the runner's, Z: DOSBox's own.
    for (int drive = 0; drive < 24; ++drive)
        if (drive != current)
            put_directory(file, drive);
    os_close(file);
    return 0;
}
