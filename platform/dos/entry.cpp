// Start-up in C++, entered from crt0.S with .bss cleared and the stack set:
// builds argc/argv, runs the static constructors and main, and ends the
// process with main's value.
//
// No INT 21h service is used here; the command tail and the program's own
// path are read from the PSP and the environment segment.
//
// DOS hands over the command tail as typed (up to 126 characters, ending in
// CR) and has no quoting: arguments are split on blanks and tabs only, as
// DOS's own parsing does. argv[0] is the program's full path, which DOS 3+
// places after the environment (DOSBox gives it in upper case); a program
// started without one gets an empty argv[0].
#include "platform/dos/int21.h"
#include "platform/platform.h"

int main(int argc, char **argv);

extern "C" {
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();
extern char __stack_top[];
}

namespace {

enum { TAIL_MAX = 126, ARG_MAX = 64, PATH_MAX = 128 };

char raw_tail[TAIL_MAX + 1];
char arg_text[TAIL_MAX + 1];
char self_path[PATH_MAX];
char *arg_list[ARG_MAX + 2];

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

void read_tail()
{
    uint16_t psp = dos::psp();
    unsigned count = dos::peek(psp, 0x80);
    if (count > TAIL_MAX)
        count = TAIL_MAX;
    unsigned n = 0;
    for (; n < count; ++n) {
        char c = static_cast<char>(dos::peek(psp, static_cast<uint16_t>(0x81 + n)));
        if (c == '\r')
            break;
        raw_tail[n] = c;
        arg_text[n] = c;
    }
    raw_tail[n] = arg_text[n] = '\0';
}

void read_self_path()
{
    uint16_t env = dos::environment();
    if (env == 0)
        return;
    uint16_t at = dos::environment_end(env);
    if (at == 0 || dos::peek16(env, at) == 0)
        return;
    at = static_cast<uint16_t>(at + 2);
    for (unsigned n = 0; n < PATH_MAX - 1; ++n) {
        char c = static_cast<char>(dos::peek(env, static_cast<uint16_t>(at + n)));
        if (c == '\0')
            break;
        self_path[n] = c;
    }
}

int split_arguments()
{
    int argc = 0;
    arg_list[argc++] = self_path;
    char *p = arg_text;
    while (*p) {
        while (is_blank(*p))
            *p++ = '\0';
        if (!*p)
            break;
        if (argc <= ARG_MAX)
            arg_list[argc++] = p;
        while (*p && !is_blank(*p))
            ++p;
    }
    arg_list[argc] = nullptr;
    return argc;
}

}  // namespace

namespace dos {

uint16_t environment_end(uint16_t env)
{
    uint16_t at = 0;
    while (at < 0x8000) {
        if (peek(env, at) == 0)
            return static_cast<uint16_t>(at + 1);
        while (at < 0x8000 && peek(env, at) != 0)
            ++at;
        ++at;
    }
    return 0;
}

const char *command_tail()
{
    return raw_tail;
}

uint16_t memory_paragraphs()
{
    return static_cast<uint16_t>((near_ptr(__stack_top) + 15u) >> 4);
}

}  // namespace dos

extern "C" [[noreturn]] void dos_entry()
{
    read_tail();
    read_self_path();
    int argc = split_arguments();
    for (auto *f = __init_array_start; f != __init_array_end; ++f)
        (*f)();
    os_exit(main(argc, arg_list));
}
