// install_exit, the installer's one way to end.
#include "common/console.h"
#include "common/format.h"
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

// A restore ends with 0 when it put a file back, 1 when there was nothing
// to put back, 2 for a bad command line, and otherwise the code of the
// install's step whose care it shares (4 the program directory, 7 the
// start-up files).
const char *restore_message(int code)
{
    if (code == 0)
        return "Start-up files restored.";
    if (code == 1)
        return "Nothing to restore.";
    return "Error: Start-up files not restored.";
}

}  // namespace

void install_exit(int code)
{
    if (previewing && log_ready && log_would_record()) {
        out_line_start();
        plan_line("add a record of this run to %sdeskprep.log", state.program_dir);
    }
    out_char('\n');
    if (previewing)
        out_format("Preview: the install would end with code %d: ", code);
    const char *message = "Error: program has abnormally terminated.";
    if (restoring && code != 2)
        message = restore_message(code);
    else if (code >= 0 && code < EXIT_MESSAGE_COUNT)
        message = exit_messages[code];
    out_text(message);
    out_char('\n');
    log_run(code, message);

    char *dir = state.start_dir;
    if (dir[0] != '\0') {
        text_lower(dir);
        select_drive_of(dir);
        // Only a root ends in a backslash, and it must: a bare "c:" names
        // the drive's current directory, which the install has moved to the
        // program directory, and would leave the user there.
        os_change_dir(dir);
    }
    exit_process(code);
}

void install_refuse(int code, const char *why, ...)
{
    char text[REASON_SIZE];
    va_list args;
    va_start(args, why);
    format_v(text, sizeof text, why, args);
    va_end(args);
    text_copy(log_reason, sizeof log_reason, text);
    out_line_start();
    out_text(text);
    install_exit(code);
}
