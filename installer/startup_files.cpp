// Start-up files and product files: the package carries DOS start-up files
// and the programs under generic names; this turns the program directory
// into the directory of the one product installed.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

namespace {

void delete_with_dot(const char *name)
{
    os_delete(name);
    progress_dot();
}

// One of C:'s start-up files and the names it passes through. The new file
// is written beside it and swapped in, so that C: always holds a whole one;
// the backup is written under a temporary name and renamed, so that no cut
// copy ever passes for the user's file. DOS cannot rename over a file: the
// file being replaced steps aside under a name of its own for the moment of
// the swap.
struct startup_file {
    const char *root;           // on C:
    const char *incoming;       // the new file, on C:, until it is whole
    const char *stepped_aside;  // the replaced file, on C:, during the swap
    const char *package;        // in the program directory
    const char *backup;         // in the program directory
    const char *backup_temp;    // in the program directory, until it is whole
    const char *installed;      // in the program directory: what a force run put on C:
    file_fingerprint previous;  // of INSTALLED before this run's unpack
    bool noted;
};

startup_file config_sys = {"c:\\config.sys", "c:\\config.$$n", "c:\\config.$$o",  // on C:
                           "config.sys",     "config.old",     "config.$$$",
                           "config.sys",     {0, 0},           false};
startup_file autoexec_bat = {
    "c:\\autoexec.bat", "c:\\autoexec.$$n", "c:\\autoexec.$$o",  // on C:
    "autoexec.bat",     "autoexec.old",     "autoexec.$$$",     "autoexec.nrm", {0, 0}, false};

char package_name[PATH_SIZE];
char backup_name[PATH_SIZE];
char backup_temp_name[PATH_SIZE];

void build_names(const startup_file &f)
{
    build_name(package_name, state.program_dir, f.package);
    build_name(backup_name, state.program_dir, f.backup);
    build_name(backup_temp_name, state.program_dir, f.backup_temp);
}

[[noreturn]] void refuse(const startup_file &f, const char *why)
{
    out_format("%s was left as it was: %s", f.root, why);
    install_exit(7);
}

// Puts back what an interrupted run left: a start-up file that had stepped
// aside for a swap that never happened, and the pieces of files that were
// never finished.
void recover(const startup_file &f)
{
    if (path_exists(f.stepped_aside)) {
        if (!path_exists(f.root))
            os_rename(f.stepped_aside, f.root);
        else
            os_delete(f.stepped_aside);  // the swap was made: the backup holds it
    }
    os_delete(f.incoming);
    os_delete(backup_temp_name);
}

bool same_as_before(const startup_file &f)
{
    file_fingerprint now;
    return f.noted && fingerprint_file(f.root, &now) && now.crc == f.previous.crc &&
           now.size == f.previous.size;
}

// Writes the backup afresh from the root file.
bool write_backup(const startup_file &f)
{
    if (copy_file(f.root, backup_temp_name) != 0) {
        os_delete(backup_temp_name);
        return false;
    }
    os_delete(backup_name);
    if (os_rename(backup_temp_name, backup_name) != OS_OK) {
        os_delete(backup_temp_name);
        return false;
    }
    return true;
}

// Makes sure that the root file's content is kept somewhere before it is
// replaced. The first backup of repeated force runs is kept: it holds the
// user's own file, and the root then holds what the last run installed. A
// backup that holds neither (cut short by an interrupted run, an unrelated
// file, a directory) is no backup: it is written afresh when nothing it
// holds would be lost, and the run ends when keeping both is not possible.
void keep_root_content(const startup_file &f)
{
    unsigned attributes;
    int error = os_get_attributes(f.root, &attributes);
    if (path_absent_error(error))
        return;
    if (error != OS_OK)
        refuse(f, "it cannot be read.");
    if (attributes & OS_ATTR_READ_ONLY)
        refuse(f, "it is read-only.");

    error = os_get_attributes(backup_name, &attributes);
    if (path_absent_error(error)) {
        if (!write_backup(f))
            refuse(f, "it could not be saved in the program directory.");
        return;
    }
    if (error == OS_OK && !(attributes & OS_ATTR_DIRECTORY)) {
        file_match match = compare_files(backup_name, f.root);
        if (match == FILES_EQUAL)
            return;
        if (match == FIRST_IS_PREFIX) {
            if (!write_backup(f))
                refuse(f, "it could not be saved in the program directory.");
            return;
        }
    }
    // The backup is another file: the root may still go when what it holds
    // is the package's own file or the one the last force run installed.
    if (compare_files(f.root, package_name) == FILES_EQUAL || same_as_before(f))
        return;
    refuse(f, "the program directory holds another file as its backup.");
}

void install_root_file(startup_file &f)
{
    build_names(f);
    recover(f);
    keep_root_content(f);
    // A package without this file leaves the root file as it was.
    if (!path_exists(package_name))
        return;
    if (copy_file(package_name, f.incoming) != 0) {
        os_delete(f.incoming);
        refuse(f, "the new one could not be written (disk full?).");
    }
    bool had_root = path_exists(f.root);
    if (had_root && os_rename(f.root, f.stepped_aside) != OS_OK) {
        os_delete(f.incoming);
        refuse(f, "it could not be replaced.");
    }
    if (os_rename(f.incoming, f.root) != OS_OK) {
        if (had_root)
            os_rename(f.stepped_aside, f.root);
        os_delete(f.incoming);
        refuse(f, "it could not be replaced.");
    }
    if (had_root)
        os_delete(f.stepped_aside);
}

// The note of what the last force run installed lies in the program
// directory until this run has replaced both root files: a run cut off
// after its unpack has already replaced the files it was taken from, and
// the next run must still know the root files for what they are.
const char NOTE_NAME[] = "startup.$$$";
const char NOTE_MAGIC[4] = {'D', 'P', 'N', '1'};
enum { NOTE_SIZE = 4 + 2 * 9 };
unsigned char note[NOTE_SIZE];

void put32(unsigned char *p, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put_note(unsigned char *p, const startup_file &f)
{
    p[0] = f.noted ? 1 : 0;
    put32(p + 1, f.previous.crc);
    put32(p + 5, f.previous.size);
}

void take_note(const unsigned char *p, startup_file &f)
{
    f.noted = p[0] == 1;
    f.previous.crc = get32(p + 1);
    f.previous.size = get32(p + 5);
}

// A note cut short by a run that was cut off while writing it is no note:
// that run had not unpacked yet, so the files it was taken from are still
// there.
bool read_note(const char *name)
{
    os_file file;
    if (os_open_read(name, &file) != OS_OK)
        return false;
    size_t got = 0;
    unsigned char extra;
    size_t more = 0;
    bool whole = os_read(file, note, NOTE_SIZE, &got) == OS_OK && got == NOTE_SIZE &&
                 os_read(file, &extra, 1, &more) == OS_OK && more == 0;
    os_close(file);
    for (int i = 0; whole && i < 4; i++)
        whole = note[i] == static_cast<unsigned char>(NOTE_MAGIC[i]);
    if (!whole)
        return false;
    take_note(note + 4, config_sys);
    take_note(note + 13, autoexec_bat);
    return true;
}

void write_note(const char *name)
{
    for (int i = 0; i < 4; i++)
        note[i] = static_cast<unsigned char>(NOTE_MAGIC[i]);
    put_note(note + 4, config_sys);
    put_note(note + 13, autoexec_bat);
    os_file file;
    if (os_create(name, &file) != OS_OK)
        return;
    size_t done = 0;
    bool whole = os_write(file, note, NOTE_SIZE, &done) == OS_OK && done == NOTE_SIZE;
    if (os_close(file) != OS_OK || !whole)
        os_delete(name);
}

void install_root_files()
{
    // C:'s start-up files are often read-only or hidden, which would keep
    // them from being replaced.
    run_command("attrib.exe -r -h c:\\config.sys");
    run_command("attrib.exe -r -h c:\\autoexec.bat");
    install_root_file(config_sys);
    install_root_file(autoexec_bat);
    char note_name[PATH_SIZE];
    build_name(note_name, state.program_dir, NOTE_NAME);
    os_delete(note_name);
    char source[PATH_SIZE];
    char copy[PATH_SIZE];
    build_name(source, state.program_dir, "autoexec.bat");
    build_name(copy, state.program_dir, "autoexec.nrm");
    copy_file(source, copy);
}

void note_installed(startup_file &f)
{
    f.noted = fingerprint_file(f.installed, &f.previous);
}

void remove_startup_files()
{
    delete_with_dot("config.sys");
    delete_with_dot("autoexec.nrm");
    delete_with_dot("autoexec.pct");
    delete_with_dot("autoexec.tst");
    delete_with_dot("470code.rec");
    delete_with_dot("470boot.rec");
}

// The generic OS keeps 470os.exe and 470os.vin under their own names.
void arrange_generic()
{
    delete_with_dot("470os.pif");
    delete_with_dot("470vp.vin");
    delete_with_dot("470au.vin");
}

// A DOS rename never replaces an existing file, so each new name is deleted
// first.
//
// A product of the 479 family (Vortex) is built from the 479 files and
// leaves the 470 ones alone.
void arrange_479_product(const char *program, const char *vin, const char *pif)
{
    delete_with_dot(program);
    os_rename("479os.exe", program);
    progress_dot();
    delete_with_dot(pif);
    os_rename("479os.pif", pif);
    progress_dot();
    delete_with_dot(vin);
    os_rename("479os.vin", vin);
    progress_dot();
}

// Products of the 470 family (Vortex+, Aurora Deck) are built from the 470
// files and keep their own .vin file; the pif rename has no dot of its own.
void arrange_470_product(const char *program, const char *pif, const char *other_vin)
{
    delete_with_dot(program);
    os_rename("470os.exe", program);
    progress_dot();
    delete_with_dot(pif);
    os_rename("470os.pif", pif);
    delete_with_dot(other_vin);
    delete_with_dot("470os.vin");
}

}  // namespace

void arrange_startup_files()
{
    progress_dot();
    enter_program_dir();
    if (state.force == 1)
        install_root_files();
    else
        remove_startup_files();
    delete_with_dot("autoexec.bat");

    char program[PATH_SIZE];
    char vin[PATH_SIZE];
    build_name(program, state.program_name, ".exe");
    build_name(vin, state.program_name, ".vin");
    const product *p = product_of(state.product_type);
    if (p == nullptr)
        return;
    switch (p->family) {
    case FAMILY_GENERIC:
        arrange_generic();
        break;
    case FAMILY_479:
        arrange_479_product(program, vin, p->pif);
        break;
    case FAMILY_470:
        arrange_470_product(program, p->pif, p->other_vin);
        break;
    }
}

void note_installed_startup_files()
{
    char name[PATH_SIZE];
    build_name(name, state.program_dir, NOTE_NAME);
    if (read_note(name))
        return;
    note_installed(config_sys);
    note_installed(autoexec_bat);
    write_note(name);
}
