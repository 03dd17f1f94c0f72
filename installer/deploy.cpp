// Deployment: the two directories, the installer and its package archive in
// the program directory, the archive unpacked there, and later the show
// settings file in the show directory.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

// Makes the last level of DIR (a directory field, ending in a backslash) on
// its drive and ends the run with CODE when nothing of that name exists
// afterwards. DOS refuses to make a directory that exists already, which is
// harmless here; a root is neither made nor tested.
void make_directory(const char *dir, const char *drive_source, int code)
{
    path_parts parts;
    split_path(dir, &parts);
    char *part = parts.directory;
    if (part[0] == '\0' || (part[0] == '\\' && part[1] == '\0'))
        return;
    size_t n = text_length(part);
    if (part[n - 1] == '\\')
        part[n - 1] = '\0';
    select_drive_of(drive_source);
    os_make_dir(part);
    if (!path_exists(part))
        install_exit(code);
}

// The spelling was checked when the directory was chosen; what it names on
// disk is known only now: a link on the host, a substituted or joined drive
// on DOS can lead a directory of any name to a root. The canonical name
// tells; when it cannot be had, the steps below find out what they can.
bool names_a_drive_root(const char *dir)
{
    static char true_name[OS_TRUE_NAME_MAX];
    return os_true_name(dir, true_name, sizeof true_name) == OS_OK && true_name[1] == ':' &&
           path_is_separator(true_name[2]) && true_name[3] == '\0';
}

}  // namespace

void deploy_package()
{
    progress_dot();
    make_directory(state.program_dir, state.program_dir_bare, 4);
    if (names_a_drive_root(state.program_dir_bare))
        install_refuse(PROGRAM_DIR_AT_ROOT, 4);
    make_directory(state.show_dir, state.show_dir, 5);
    select_drive_of(state.program_dir_bare);
    bool entered = os_change_dir(state.program_dir_bare) == OS_OK;
    progress_dot();
    // Every later name without a directory means a file of the program
    // directory: outside it the clean-up would delete whatever directory is
    // current (at start often C:\, with its own CONFIG.SYS and AUTOEXEC.BAT).
    // Nothing could be copied into it either, hence the copies' code.
    if (!entered)
        install_exit(6);

    // Files of an earlier install of this product may be read-only or
    // hidden; the copies and the unpacking could not replace them.
    char name[PATH_SIZE];
    build_name(name, state.program_name, ".exe");
    if (path_exists(name))
        run_command("attrib.exe -r -h *.*");

    copy_installer_files();
    char archive[PATH_SIZE];
    build_name(archive, state.program_dir, state.self_name, ".z");
    build_name(name, state.program_dir, "letmeout.exe");
    // DOS runs only .com, .exe and .bat files, hence the temporary name.
    if (copy_file(archive, name) != 0)
        install_exit(6);
    progress_dot();
    if (state.force == 1) {
        check_package_spares_backups();
        note_installed_startup_files();
    }
    run_command("letmeout.exe -o > nul");
    progress_dot();
    run_command("attrib.exe -r -h *.*");
    progress_dot();
    os_delete("letmeout.exe");
    progress_dot();
}

void copy_installer_files()
{
    char source[PATH_SIZE];
    char destination[PATH_SIZE];
    build_name(source, state.source_dir, state.self_name, ".exe");
    build_name(destination, state.program_dir, state.self_name, ".exe");
    copy_file(source, destination);
    build_name(source, state.source_dir, state.self_name, ".z");
    build_name(destination, state.program_dir, state.self_name, ".z");
    copy_file(source, destination);
}

void copy_show_settings()
{
    char source[PATH_SIZE];
    char destination[PATH_SIZE];
    build_name(source, state.source_dir, "lumarc.ssf");
    build_name(destination, state.show_dir, "lumarc.ssf");
    copy_file(source, destination);
}
