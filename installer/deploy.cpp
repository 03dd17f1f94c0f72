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
// afterwards, or, with DIRECTORY_ONLY, when what exists is no directory. DOS
// refuses to make a directory that exists already, which is harmless here;
// a root is neither made nor tested.
void make_directory(const char *dir, const char *drive_source, int code,
                    bool directory_only = false)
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
    unsigned attributes;
    if (os_get_attributes(part, &attributes) != OS_OK ||
        (directory_only && !(attributes & OS_ATTR_DIRECTORY)))
        install_exit(code);
}

// Some drives are a directory of another without DOS knowing it: DOSBox's
// mounts of nested host directories, nested drive mappings or a link on the
// host. A file made in the program directory shows at such a drive's root.
// The probe's name must be free at every root first, and only drives that
// can be looked at without asking for a disk are looked at. An empty file
// of that name in the program directory is a probe a run cut short left.
char probe[PATH_SIZE];
char probe_at_root[16];  // "x:\deskprep.$$0"

bool probe_free_at_roots(const char *name, bool *alias)
{
    *alias = false;
    for (int drive = 0; drive < 26; drive++) {
        if (!os_is_fixed_drive(drive))
            continue;
        probe_at_root[0] = static_cast<char>('a' + drive);
        probe_at_root[1] = ':';
        probe_at_root[2] = '\\';
        text_copy(probe_at_root + 3, sizeof probe_at_root - 3, name);
        if (!path_absent(probe_at_root))
            *alias = true;
    }
    return !*alias;
}

enum root_test { NOT_A_ROOT, A_ROOT, UNKNOWN };

root_test root_of_another_drive()
{
    char name[] = "deskprep.$$0";
    for (; name[11] <= '9'; name[11]++) {
        build_name(probe, state.program_dir, name);
        file_fingerprint print;
        if (fingerprint_file(probe, &print) && print.size == 0)
            os_delete(probe);
        bool alias;
        if (!path_absent(probe) || !probe_free_at_roots(name, &alias))
            continue;
        os_file file;
        if (os_create(probe, &file) != OS_OK)
            return UNKNOWN;
        os_close(file);
        probe_free_at_roots(name, &alias);
        os_delete(probe);
        return alias ? A_ROOT : NOT_A_ROOT;
    }
    return UNKNOWN;
}

}  // namespace

// The spelling was checked when the directory was chosen; what it names on
// disk is known only now: a link on the host, a substituted or joined drive
// on DOS can lead a directory of any name to a root. The canonical name
// tells what DOS knows of.
bool names_a_drive_root(const char *dir)
{
    static char true_name[OS_TRUE_NAME_MAX];
    return os_true_name(dir, true_name, sizeof true_name) == OS_OK && path_has_drive(true_name) &&
           path_is_separator(true_name[2]) && true_name[3] == '\0';
}

void deploy_package()
{
    progress_dot();
    make_directory(state.program_dir, state.program_dir_bare, 4);
    root_test root = names_a_drive_root(state.program_dir_bare) ? A_ROOT : root_of_another_drive();
    if (root == A_ROOT)
        install_refuse(4, PROGRAM_DIR_AT_ROOT);
    // Where the probe could not be made, nothing can be copied either, and
    // the directory may still be a root: the copies' code, before anything
    // is touched.
    if (root == UNKNOWN)
        install_exit(6);
    // Nothing could be copied into a file of that name.
    make_directory(state.show_dir, state.show_dir, 5, true);
    select_drive_of(state.program_dir_bare);
    bool entered = os_change_dir(state.program_dir_bare) == OS_OK;
    progress_dot();
    // Every later name without a directory means a file of the program
    // directory: outside it the clean-up would delete whatever directory is
    // current (at start often C:\, with its own CONFIG.SYS and AUTOEXEC.BAT).
    // Nothing could be copied into it either, hence the copies' code.
    if (!entered)
        install_exit(6);
    log_ready = true;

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

// Whether NAME can be opened as a plain file: what the layer will not open
// (a device, a FIFO on the host) is no file to copy from or to replace.
bool opens_as_file(const char *name)
{
    os_file file;
    if (os_open_read(name, &file) != OS_OK)
        return false;
    os_close(file);
    return true;
}

bool show_settings_to_copy(show_settings *names)
{
    build_name(names->source, state.source_dir, "lumarc.ssf");
    build_name(names->destination, state.show_dir, "lumarc.ssf");
    build_name(names->temp, state.show_dir, "lumarc.$$$");
    unsigned attributes;
    if (same_file(names->source, names->destination) || !opens_as_file(names->source))
        return false;
    return os_get_attributes(names->destination, &attributes) != OS_OK ||
           (!(attributes & OS_ATTR_READ_ONLY) && opens_as_file(names->destination));
}

// The settings are written beside the old ones and take their name only
// when whole: a full show drive must not cost the user the file they have.
// What the copy would not have replaced stays, and the run goes on: a
// read-only file, as DOS keeps it, and anything that is no plain file; so
// does a run whose disk holds no settings to copy.
void copy_show_settings()
{
    show_settings names;
    if (!show_settings_to_copy(&names))
        return;
    const char *source = names.source, *destination = names.destination, *temp = names.temp;
    if (!clear_cut_copy(temp, source))
        install_refuse(5, "The show settings were not copied: %s is in the way, and is kept.",
                       temp);
    if (copy_file(source, temp) != 0)
        install_refuse(5, "The show settings could not be copied to %s (disk full?).",
                       state.show_dir);
    // DOS renames onto no file: the old one goes first. Should the name
    // still not be taken, the new settings are copied under it as they are,
    // and are kept under their temporary name when even that fails.
    if (os_delete(destination) != OS_OK && !path_absent(destination)) {
        os_delete(temp);
        install_refuse(5, "The show settings could not replace %s.", destination);
    }
    if (os_rename(temp, destination) != OS_OK) {
        if (copy_file(temp, destination) != 0)
            install_refuse(5, "The new show settings are kept as %s.", temp);
        os_delete(temp);
    }
}
