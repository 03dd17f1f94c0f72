// SHELL.EXE: the COMSPEC of the DOSBox-X runs, in front of its own shell.
//
//   SHELL /c TEXT
//
// DOSBox-X's shell takes "attrib" and "attrib.exe" for a built-in ATTRIB of
// its own, which lists every file it changes on standard output and, in the
// WebAssembly build, brings the emulator down ("function signature
// mismatch") more often than not. MS-DOS has no such built-in: ATTRIB.EXE is
// a program that COMMAND.COM finds in the current directory or along PATH.
// So this shell does the same for a TEXT whose first word is ATTRIB, with
// or without ".EXE": it runs the first ATTRIB.EXE found there with the rest
// of TEXT as its command tail, or says "Bad command or file name" on
// standard error when there is none, as the host build's interpreter does.
// Any other TEXT goes to Z:\COMMAND.COM /c as it came.
//
// INT 21h: AH=4Ah (shrink), AX=4B00h (EXEC, in exec.S), AH=4Dh (return
// code), AX=4300h (is the file there), the environment for PATH.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

const char NOT_FOUND[] = "Bad command or file name\r\n";

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether WORD (up to a blank or the end) is NAME, in any case.
const char *after_word(const char *word, const char *name)
{
    while (*name && upper(*word) == *name)
        ++word, ++name;
    return *name || (*word && !blank(*word)) ? nullptr : word;
}

struct [[gnu::packed]] ExecBlock {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

// Runs PROGRAM with TEXT as its command tail; returns its exit code.
int run(const char *program, const char *text)
{
    char tail[128];
    int n = 0;
    while (text[n] && n < 126) {
        tail[1 + n] = text[n];
        ++n;
    }
    tail[0] = static_cast<char>(n);
    tail[1 + n] = '\r';
    uint16_t segment = dos::psp();
    ExecBlock block = {0, dos::near_ptr(tail), segment, 0x5C, segment, 0x6C, segment};
    dos::regs r;
    r.ax = 0x4A00;
    r.bx = dos::memory_paragraphs();
    if (dos::int21(r) || dos_exec(program, &block))
        return 1;
    r.ax = 0x4D00;
    dos::int21(r);
    return r.ax & 0xFF;
}

// DIRECTORY (up to END) and "ATTRIB.EXE" in PATH; true when that file is there.
bool attrib_in(const char *directory, const char *end, char *path)
{
    size_t n = 0;
    while (directory < end && n < 100)
        path[n++] = *directory++;
    if (n > 0 && path[n - 1] != '\\' && path[n - 1] != ':')
        path[n++] = '\\';
    for (const char *name = "ATTRIB.EXE"; *name;)
        path[n++] = *name++;
    path[n] = '\0';
    unsigned attributes;
    return os_get_attributes(path, &attributes) == OS_OK && !(attributes & OS_ATTR_DIRECTORY);
}

bool find_attrib(char *path)
{
    if (attrib_in("", "", path))
        return true;
    char search[128];
    if (os_get_env("PATH", search, sizeof search) != OS_OK)
        return false;
    for (const char *from = search; *from;) {
        const char *end = from;
        while (*end && *end != ';')
            ++end;
        if (end > from && attrib_in(from, end, path))
            return true;
        from = *end ? end + 1 : end;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    const char *tail = dos::command_tail();
    const char *text = tail;
    while (blank(*text))
        ++text;
    if ((text[0] == '/' && upper(text[1]) == 'C') && (blank(text[2]) || !text[2])) {
        text += 2;
        while (blank(*text))
            ++text;
        const char *rest = after_word(text, "ATTRIB");
        if (!rest)
            rest = after_word(text, "ATTRIB.EXE");
        if (rest) {
            char path[112];
            if (find_attrib(path))
                return run(path, rest);
            size_t done;
            os_write(OS_STDERR, NOT_FOUND, sizeof NOT_FOUND - 1, &done);
            return 1;
        }
    }
    return run("Z:\\COMMAND.COM", tail);
}
