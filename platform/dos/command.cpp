// Running the command interpreter from the DOS backend.
//
// INT 21h: AH=4Ah (resize the program's memory block), AX=4B00h (load and
// execute, in exec.S). Left out: AH=4Dh (the child's return code), since
// through COMSPEC /c it is always 0; the switch character (AX=3700h),
// because every DOS since 5 answers '/'.
//
// DOS gives a .COM-layout program all free memory, and EXEC fails with
// error 8 until the block is shrunk to what the program uses. EXEC does no
// PATH or extension search: COMSPEC must name the interpreter's file.
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

// The parameter block of AX=4B00h.
struct [[gnu::packed]] ExecBlock {
    uint16_t environment;  // 0: the child gets a copy of ours
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
};

int shrink_memory()
{
    dos::regs r;
    r.ax = 0x4A00;
    r.bx = dos::memory_paragraphs();  // ES is the PSP
    return dos::int21(r);
}

}  // namespace

int os_run_command(const char *text)
{
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    if (length > OS_COMMAND_MAX)
        return OS_GENERAL_FAILURE;
    char comspec[80];
    if (int error = os_get_env("COMSPEC", comspec, sizeof comspec))
        return error;

    // The tail as DOS passes it: a count byte, " /c TEXT" and a CR that the
    // count leaves out. The child's PSP holds 126 characters before the CR,
    // so a text of 123 leaves no room for the leading blank that DOS's shell
    // puts after a program name; the interpreter skips it anyway, and the
    // longest text goes without it (DOSBox cuts the last character off
    // otherwise).
    enum { TAIL_MAX = 126 };
    char tail[1 + TAIL_MAX + 1];
    const char *prefix = length + 4 <= TAIL_MAX ? " /c " : "/c ";
    size_t n = 1;
    for (size_t i = 0; prefix[i] != '\0'; ++i)
        tail[n++] = prefix[i];
    for (size_t i = 0; i < length; ++i)
        tail[n++] = text[i];
    tail[0] = static_cast<char>(n - 1);
    tail[n] = '\r';

    uint16_t segment = dos::psp();
    ExecBlock block;
    block.environment = 0;
    block.tail_offset = dos::near_ptr(tail);
    block.tail_segment = segment;
    block.fcb1_offset = 0x5C;
    block.fcb1_segment = segment;
    block.fcb2_offset = 0x6C;
    block.fcb2_segment = segment;

    if (int error = shrink_memory())
        return error;
    return dos_exec(comspec, &block);
}
