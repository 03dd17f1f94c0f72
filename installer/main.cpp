// deskprep: installs and configures the Lumarc Operating Software.
//
// The run is one straight sequence; every step either returns or ends the
// run through install_exit with its own code. What a step leaves is whole:
// each replaces files only through names of its own, and the next run
// settles what one cut short left.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "deskprep/version.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

const char RELEASE_DATE[] = "2026-12-22";

namespace {

// As AH=47h reports it, behind the drive: "C:\" for a root, "C:\DIR" else.
void save_start_dir()
{
    path_current_dir(os_get_drive(), state.start_dir, sizeof state.start_dir);
}

// The words of the technician's commands, which no install command line
// begins with: a first word that is no update keyword ends an install
// command line with code 2 or 3. They are taken in any letter case, as
// the keywords are.
enum command_word {
    NO_WORD,
    WORD_PLAN,
    WORD_LOG,
    WORD_RESTORE,
    WORD_STATUS,
    WORD_VERSION,
    WORD_HELP
};

command_word first_word(int argc, char **argv)
{
    static const char *const words[] = {"plan", "log", "restore", "status", "--version", "--help"};
    char lower[12];
    if (argc < 2 || !text_copy(lower, sizeof lower, argv[1]))
        return NO_WORD;
    text_lower(lower);
    for (int i = 0; i < 6; i++)
        if (text_equal(lower, words[i]))
            return static_cast<command_word>(i + 1);
    return NO_WORD;
}

// The rest of the command line stands for itself, behind the same name.
command_word drop_first_word(int *argc, char ***argv)
{
    (*argv)[1] = (*argv)[0];
    (*argc)--;
    (*argv)++;
    return first_word(*argc, *argv);
}

[[noreturn]] void show(const char *text)
{
    out_text(text);
    out_flush();
    exit_process(out_failed() ? 1 : 0);
}

const char MORE_HELP[] =
    "  plan COMMAND LINE             Show what that install would do; change nothing.\n"
    "  log COMMAND LINE              Run it, and start the record of runs in progdir.\n"
    "  restore progdir               Put back the start-up files progdir keeps.\n"
    "  status progdir                Show what is installed in progdir.\n"
    "  --version                     Show the installer's version.\n";

}  // namespace

// Two columns: the left one 32 characters wide, the keyword in a field of
// 10 within it; each keyword line is written as its two pieces.
void print_help()
{
    out_text("Command line options:\n");
    out_text("  ?                             Display this help screen.\n");
    for (int i = 0; i < product_count; i++) {
        out_format("  %-10sprogdir showdir     ", products[i].keyword);
        out_format("%s, update progdir, no user i/o.\n", products[i].help);
    }
}

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    out_text("deskprep  Operating Software installer  ");
    out_text(RELEASE_DATE);
    out_text("\n\n");
    save_start_dir();
    command_word word = first_word(argc, argv);
    if (word == WORD_VERSION && argc == 2)
        show(DESKPREP_VERSION_LINE("deskprep"));
    if (word == WORD_HELP && argc == 2) {
        print_help();
        show(MORE_HELP);
    }
    if (word == WORD_STATUS) {
        if (argc != 3)
            install_exit(2);
        take_program_dir(argv[2]);
        show_status();
    }
    if (word == WORD_PLAN) {
        previewing = true;
        word = drop_first_word(&argc, &argv);
    }
    if (word == WORD_LOG) {
        log_start = true;
        word = drop_first_word(&argc, &argv);
    }
    // A preview leaves even what a run cut short as it is.
    if (previewing)
        preview_install(argc, argv);
    settle_startup_files();
    if (word == WORD_RESTORE) {
        restoring = true;
        if (argc != 3)
            install_exit(2);
        take_own_path(argv[0]);
        take_program_dir(argv[2]);
        run_mode = "restore";
        log_ready = !names_a_drive_root(state.program_dir_bare);
        restore_startup_files();
    }

    if (argc == 2 && argv[1][0] == '?') {
        print_help();
        install_exit(1);
    }
    select_mode(argc, argv);
    run_mode = state.force == 1 ? "force" : argc == 1 ? "interactive" : "update";

    out_text("Please wait while installing/configuring Operating Software.\n");
    out_text("This will take some time...\n");
    deploy_package();
    check_unpacked_package();
    arrange_startup_files();
    copy_show_settings();
    write_loader_batch();
    install_exit(0);
}
