// letmeout: the self-extracting package stub.
//
// LETMEOUT [-o] [-q] [-d DIR]
// LETMEOUT -l | -t
//
// A package is this program's own file with a ZIP archive appended. Run in
// a directory, it unpacks every file of the archive there, or with -d into
// DIR, which it makes when it is missing (the last level only: its parent
// must exist). With -o it replaces files of the same names; without it, it keeps
// them and says so. It never asks anything. -l lists the files and -t
// checks that each one unpacks whole; neither writes anything, nor settles
// what an interrupted run left (see below).
//
// Exit status: 0 when every file was unpacked (listed, found whole), 1 when
// some were not (or a file that an earlier run left aside cannot be put
// back), 2 when nothing was because the package is damaged or unsafe, DIR
// cannot be entered or the command line is wrong.
//
// DIR is entered as the current directory of its drive, and that drive
// selected, for the run: on DOS both outlive the program, so both are set
// back at the end. The entry names, plain 8.3 names, then land in DIR as
// they would in the current directory.
//
// The package's archive is read by zip_reader.cpp; what is done with its
// files (and how a run cut short is set right) is in unpack.cpp.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "deskprep/version.h"
#include "platform/platform.h"
#include "tools/letmeout/unpack.h"

namespace {

const char help_text[] =
    "Unpacks the files of this package into the current directory.\n"
    "\n"
    "LETMEOUT [-o] [-q] [-d DIR]\n"
    "LETMEOUT -l | -t\n"
    "\n"
    "  -o      Replace files of the same names. Without it, they are kept.\n"
    "  -q      Say nothing of each file unpacked.\n"
    "  -d DIR  Unpack into the DOS directory DIR, made if missing.\n"
    "  -l      List the files: size, date and time, name.\n"
    "  -t      Test the files: check that each one unpacks whole.\n"
    "\n"
    "-l and -t write nothing. Unpacked files keep their dates from the package.\n"
    "\n"
    "Exit status: 0 every file unpacked (listed, whole), 1 some files not\n"
    "unpacked (not whole), 2 nothing unpacked (the package is damaged or\n"
    "unsafe, DIR cannot be entered, or the command line is wrong).\n";

// The drive current at the start and, as a full path, the directory that
// was current on DIR's drive: what entering DIR changes.
int start_drive;
char start_dir[3 + 68];
bool entered;

bool enter(const char *dir)
{
    start_drive = os_get_drive();
    int drive = path_has_drive(dir) ? path_drive(dir) : start_drive;
    if (!path_current_dir(drive, start_dir, sizeof start_dir))
        return false;
    // Made when missing; for one that exists (or any other name that cannot
    // be made) this fails, and entering it settles the matter.
    os_make_dir(dir);
    if (os_change_dir(dir) != OS_OK)
        return false;
    os_select_drive(drive);
    entered = true;
    return true;
}

void leave()
{
    if (!entered)
        return;
    os_change_dir(start_dir);
    os_select_drive(start_drive);
}

bool is_switch(const char *arg, char letter)
{
    return (arg[0] == '-' || arg[0] == '/') && ascii_lower(arg[1]) == letter && arg[2] == '\0';
}

// Help and version: text that did not get out is not shown, so that is
// no success, as a listing cut short is not.
[[noreturn]] void show(const char *text)
{
    out_text(text);
    out_flush();
    if (out_failed()) {
        err_text("letmeout: cannot write to standard output (disk full?)\n");
        exit_process(EXIT_SOME);
    }
    exit_process(EXIT_ALL);
}

[[noreturn]] void refuse_command_line(const char *spec, const char *arg)
{
    err_format(spec, arg);
    exit_process(EXIT_NONE);
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    unsigned flags = 0;
    const char *directory = nullptr;
    run_mode mode = UNPACK;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (is_switch(arg, 'o')) {
            flags |= RUN_REPLACE;
        } else if (is_switch(arg, 'q')) {
            flags |= RUN_QUIET;
        } else if (is_switch(arg, 'd')) {
            if (++i == argc)
                refuse_command_line("letmeout: %s needs a directory (try --help)\n", arg);
            directory = argv[i];
        } else if (is_switch(arg, 'l') || is_switch(arg, 't')) {
            if (argc != 2)
                refuse_command_line("letmeout: %s goes alone, without other options (try --help)\n",
                                    arg);
            mode = ascii_lower(arg[1]) == 'l' ? LIST : TEST;
        } else if (is_switch(arg, '?') || text_equal(arg, "--help")) {
            show(help_text);
        } else if (text_equal(arg, "--version")) {
            show(DESKPREP_VERSION_LINE("letmeout"));
        } else {
            refuse_command_line("letmeout: unknown option %s (try --help)\n", arg);
        }
    }
    if (directory != nullptr && !enter(directory)) {
        err_format("letmeout: cannot enter the directory %s\n", directory);
        exit_process(EXIT_NONE);
    }
    int status = run_package(mode, flags, argv[0]);
    leave();
    exit_process(status);
}
