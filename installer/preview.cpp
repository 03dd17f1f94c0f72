// The preview: deskprep plan COMMAND LINE says what the install of that
// command line would do, and does none of it.
//
// Mode selection runs on the rest of the line as in an install (so a
// command line it refuses ends with the same code, and an interactive one
// asks the same questions). Then the install's steps are walked over what
// the drives hold now: one line for each directory it would make, each file
// it would copy, unpack, delete, rename or write, and each command it would
// run, in the order the install does them. Nothing is written: a change the
// install would make is noted in a small table, which the later steps look
// at before the disk, and the files the package would unpack are looked up
// in its central directory. Where the install would end early, the preview
// says why and ends with that code; its last line names the code either way.
//
// Lines name files by their full DOS paths, so a batch file or a test can
// hold the install to them.
#include "common/console.h"
#include "common/format.h"
#include "common/path.h"
#include "common/text.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

namespace {

// What the preview's own steps have changed, by full name. A package names
// 8.3 files, and the steps touch some thirty names besides.
enum { PLANNED_MAX = 48 };
struct planned {
    char name[PATH_SIZE];
    bool present;
    bool directory;
};
planned changes[PLANNED_MAX];
int change_count;
bool unpacked;  // the package's files are in the program directory

char full[PATH_SIZE];
char other[PATH_SIZE];

// NAME in the program directory unless it names a drive; into OUT.
void full_name(char *out, const char *name)
{
    if (path_has_drive(name))
        text_copy(out, PATH_SIZE, name);
    else
        build_name(out, state.program_dir, name);
}

planned *change_of(const char *name)
{
    for (int i = change_count - 1; i >= 0; i--)
        if (text_equal_fold(changes[i].name, name))
            return &changes[i];
    return nullptr;
}

void note_change(const char *name, bool present, bool directory = false)
{
    planned *c = change_of(name);
    if (c == nullptr) {
        if (change_count == PLANNED_MAX)
            return;
        c = &changes[change_count++];
        text_copy(c->name, sizeof c->name, name);
    }
    c->present = present;
    c->directory = directory;
}

// The part of NAME (a full name) inside the program directory, or 0 when
// it lies elsewhere.
const char *in_program_dir(const char *name)
{
    size_t n = text_length(state.program_dir);
    for (size_t i = 0; i < n; i++)
        if (ascii_lower(name[i]) != state.program_dir[i])
            return nullptr;
    for (const char *p = name + n; *p != '\0'; p++)
        if (path_is_separator(*p))
            return nullptr;
    return name + n;
}

bool planned_directory(const char *name)
{
    if (const planned *c = change_of(name))
        return c->present && c->directory;
    unsigned attributes;
    return os_get_attributes(name, &attributes) == OS_OK && (attributes & OS_ATTR_DIRECTORY);
}

// The directory that DIR's last level would be made in exists, or would:
// a drive root always does.
bool parent_there(const char *dir)
{
    char parent[PATH_SIZE];
    text_copy(parent, sizeof parent, dir);
    size_t n = text_length(parent);
    while (n > 0 && !path_is_separator(parent[n - 1]))
        n--;
    if (n <= 3)
        return true;
    parent[n - 1] = '\0';
    return planned_directory(parent);
}

// As deploy_package makes and tests a directory: its last level only; a
// root is neither made nor tested. With DIRECTORY_ONLY, a file of that name
// ends the run too.
void plan_directory(const char *dir, int code, bool directory_only = false)
{
    path_parts parts;
    split_path(dir, &parts);
    const char *part = parts.directory;
    if (part[0] == '\0' || (part[0] == '\\' && part[1] == '\0'))
        return;
    build_name(full, parts.drive, part);
    size_t n = text_length(full);
    if (n > 0 && full[n - 1] == '\\')
        full[n - 1] = '\0';
    if (planned_exists(full)) {
        if (directory_only && !planned_directory(full))
            install_refuse(code, "%s is a file.", full);
        return;
    }
    if (!parent_there(full))
        install_refuse(code, "The directory above %s is missing.", full);
    plan_line("make directory %s", full);
    note_change(full, true, true);
}

// On the host a link, on DOS a substituted drive, can make an existing
// directory another drive's root; the install's own test of that writes a
// file, which a preview may not.
bool planned_root()
{
    if (!planned_directory(state.program_dir_bare))
        return false;
    if (names_a_drive_root(state.program_dir_bare))
        return true;
    char root[4] = {'a', ':', '\\', '\0'};
    for (int drive = 0; drive < 26; drive++, root[0]++)
        if (os_is_fixed_drive(drive) && os_same_file(state.program_dir_bare, root))
            return true;
    return false;
}

void plan_unpack(const char *name)
{
    char lower[16];
    text_copy(lower, sizeof lower, name);
    text_lower(lower);
    full_name(full, lower);
    plan_line(planned_exists(full) ? "unpack %s (replaces the one there)" : "unpack %s", full);
}

// copy_show_settings, as it decides.
void plan_show_settings()
{
    show_settings names;
    if (!show_settings_to_copy(&names))
        return;
    const char *source = names.source, *destination = names.destination, *temp = names.temp;
    if (!path_absent(temp)) {
        file_match match = compare_files(temp, source);
        if (match != FILES_EQUAL && match != FIRST_IS_PREFIX)
            install_refuse(5, "The show settings were not copied: %s is in the way, and is kept.",
                           temp);
    }
    plan_copy(source, destination);
}

void plan_loader_batch()
{
    full_name(full, batch_name());
    unsigned attributes;
    if (os_get_attributes(full, &attributes) == OS_OK &&
        (attributes & (OS_ATTR_DIRECTORY | OS_ATTR_READ_ONLY)))
        install_refuse(8, "%s cannot be written.", full);
    plan_write(full, "the loader batch file");
}

}  // namespace

void plan_line(const char *spec, ...)
{
    char line[200];
    va_list args;
    va_start(args, spec);
    format_v(line, sizeof line, spec, args);
    va_end(args);
    out_text(line);
    out_char('\n');
}

bool planned_exists(const char *name)
{
    if (const planned *c = change_of(name))
        return c->present;
    file_fingerprint print;
    const char *inside = in_program_dir(name);
    if (unpacked && inside != nullptr && package_entry(inside, &print))
        return true;
    return path_exists(name);
}

bool plan_copy(const char *source, const char *destination)
{
    unsigned attributes;
    if (!planned_exists(source) || same_file(source, destination) ||
        (os_get_attributes(destination, &attributes) == OS_OK &&
         (attributes & (OS_ATTR_DIRECTORY | OS_ATTR_READ_ONLY))))
        return false;
    plan_line(planned_exists(destination) ? "copy %s to %s (replaces the one there)"
                                          : "copy %s to %s",
              source, destination);
    note_change(destination, true);
    return true;
}

void plan_write(const char *name, const char *what)
{
    plan_line(planned_exists(name) ? "write %s (%s, in place of the one there)" : "write %s (%s)",
              name, what);
    note_change(name, true);
}

void step_delete(const char *name)
{
    if (!previewing) {
        delete_with_dot(name);
        return;
    }
    step_remove(name);
}

void step_remove(const char *name)
{
    if (!previewing) {
        os_delete(name);
        return;
    }
    full_name(full, name);
    if (planned_exists(full)) {
        plan_line("delete %s", full);
        note_change(full, false);
    }
}

void step_rename(const char *old_name, const char *new_name)
{
    if (!previewing) {
        os_rename(old_name, new_name);
        return;
    }
    full_name(full, old_name);
    full_name(other, new_name);
    if (!planned_exists(full) || planned_exists(other))
        return;
    plan_line("rename %s to %s", full, new_name);
    note_change(full, false);
    note_change(other, true);
}

void preview_install(int argc, char **argv)
{
    if (argc == 2 && argv[1][0] == '?') {
        print_help();
        install_exit(1);
    }
    select_mode(argc, argv);
    out_line_start();
    out_text("Preview: nothing is changed. The install would:\n");
    if (path_exists("c:\\deskprep.jnl"))
        plan_line("settle what a run cut short left on C: (c:\\deskprep.jnl)");

    plan_directory(state.program_dir, 4);
    if (planned_root())
        install_refuse(4, PROGRAM_DIR_AT_ROOT);
    plan_directory(state.show_dir, 5, true);
    if (!planned_directory(state.program_dir_bare))
        install_refuse(6, "%s is no directory.", state.program_dir_bare);
    log_ready = true;
    // Entered only to read what is there: every name below is a full one.
    enter_program_dir();

    build_name(full, state.program_dir, state.program_name, ".exe");
    if (path_exists(full))
        run_command("attrib.exe -r -h *.*");
    char source[PATH_SIZE];
    char archive[PATH_SIZE];
    build_name(source, state.source_dir, state.self_name, ".exe");
    build_name(archive, state.program_dir, state.self_name, ".exe");
    plan_copy(source, archive);
    build_name(source, state.source_dir, state.self_name, ".z");
    build_name(archive, state.program_dir, state.self_name, ".z");
    bool from_source = plan_copy(source, archive);
    if (!planned_exists(archive))
        install_exit(6);
    preview_package_at(from_source ? source : archive);
    if (state.force == 1) {
        check_package_spares_backups();
        note_installed_startup_files();
    }
    each_package_file(plan_unpack);
    unpacked = true;
    step_remove("letmeout.exe");

    arrange_startup_files();
    plan_show_settings();
    plan_loader_batch();
    install_exit(0);
}
