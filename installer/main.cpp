// deskprep: installs and configures the Lumarc Operating Software.
//
// The run is one straight sequence; every step either returns or ends the
// run through install_exit with its own code, and nothing is rolled back.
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

// As AH=47h reports it, behind the drive: "C:\" for a root, "C:\DIR" else.
void save_start_dir()
{
    int drive = os_get_drive();
    char dir[PATH_SIZE];
    if (drive < 0 || drive > 25 || os_get_current_dir(drive, dir, sizeof dir) != OS_OK)
        return;
    char head[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    if (!text_copy(state.start_dir, sizeof state.start_dir, head) ||
        !text_append(state.start_dir, sizeof state.start_dir, dir))
        state.start_dir[0] = '\0';
}

}  // namespace

void print_help()
{
    out_text("Command line options:\n");
    out_text("  ?                             Display this help screen.\n");
    out_text("  xxupdate  progdir showdir     ");
    out_text("OS, update progdir, no user i/o.\n");
    out_text("  auupdate  progdir showdir     ");
    out_text("Aurora Deck, update progdir, no user i/o.\n");
    out_text("  vpupdate  progdir showdir     ");
    out_text("Vortex+, update progdir, no user i/o.\n");
    out_text("  v_update  progdir showdir     ");
    out_text("Vortex, update progdir, no user i/o.\n");
    out_text("  470instal progdir showdir     ");
    out_text("Force TX 470, update progdir, no user i/o.\n");
}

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

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    out_text("deskprep  Operating Software installer  2026-12-22\n\n");
    save_start_dir();

    if (argc == 2 && argv[1][0] == '?') {
        print_help();
        install_exit(1);
    }
    select_mode(argc, argv);

    out_text("Please wait while installing/configuring Operating Software.\n");
    out_text("This will take some time...\n");
    deploy_package();
    arrange_startup_files();
    copy_show_settings();
    write_loader_batch();
    install_exit(0);
}
