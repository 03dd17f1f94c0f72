// install_exit, the installer's one way to end, and the small services
// every step uses.
#include "common/console.h"
#include "common/text.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

// Indexed by the exit code: batch files that run an unattended update act on
// the code, users read the text.
const char *const exit_messages[] = {
    "Install successfull.",
    "",
    "Error: Invalid number of parameters, use ? for help.",
    "Error: Command option invalid.",
    "Error: Cannot create program directory.",
    "Error: Cannot create shows directory.",
    "Error: Cannot copy to program directory.",
    "Error: Cannot copy files in program directory.",
    "Error: Cannot create program loader batch file.",
};
const int EXIT_MESSAGE_COUNT = sizeof exit_messages / sizeof exit_messages[0];

}  // namespace

void install_exit(int code)
{
    out_char('\n');
    if (code >= 0 && code < EXIT_MESSAGE_COUNT)
        out_text(exit_messages[code]);
    else
        out_text("Error: program has abnormally terminated.");
    out_char('\n');

    char *dir = state.start_dir;
    if (dir[0] != '\0') {
        text_lower(dir);
        select_drive_of(dir);
        // A root keeps its backslash: a bare "c:" names the drive's current
        // directory, which the install has moved to the program directory,
        // and would leave the user there.
        size_t n = text_length(dir);
        bool root = n == 3 && dir[1] == ':';
        if (dir[n - 1] == '\\' && !root)
            dir[n - 1] = '\0';
        os_change_dir(dir);
    }
    exit_process(code);
}

void install_refuse(const char *why, int code)
{
    out_text(why);
    install_exit(code);
}

void progress_dot()
{
    out_char('.');
}

void run_command(const char *text)
{
    out_flush();
    os_run_command(text);
}

void select_drive_of(const char *path)
{
    if (path[0] != '\0' && path[1] == ':') {
        char letter = ascii_lower(path[0]);
        // Anything but a letter names no drive, and DOS would change nothing.
        if (letter >= 'a' && letter <= 'z')
            os_select_drive(letter - 'a');
    }
}

void enter_program_dir()
{
    select_drive_of(state.program_dir_bare);
    os_change_dir(state.program_dir_bare);
}

void build_name(char *out, const char *a, const char *b, const char *c)
{
    if (!text_copy(out, PATH_SIZE, a) || !text_append(out, PATH_SIZE, b) ||
        !text_append(out, PATH_SIZE, c))
        out[0] = '\0';
}
