// Start-up files: in force mode the package's config.sys and autoexec.bat
// go into C:'s root, each only while the file it replaces is kept; in every
// other mode they are deleted from the program directory.
//
// Every file of ours passes through names of its own on the way, and a run
// can be cut short between any two calls. Those names may also be a user's
// files, so nothing under them is removed unless a record of ours says it
// is ours:
//   - on C:, config.$$n (the new file) and config.$$o (the old one, stepped
//     aside for the swap) while the swap record there names the swap, and
//     config.$$o only with the size and CRC-32 it names;
//   - in the program directory, config.$$$ (a backup being written) while
//     the note there is whole;
//   - each record itself when it is whole, or a beginning of one, which a
//     write cut short leaves.
// A record is written only when the names it vouches for are free, so
// anything else under those names is someone else's and is kept: a force
// run that needs the name ends with code 7 and says which file is in the way.
#include "common/console.h"
#include "common/file_read.h"
#include "common/path.h"
#include "common/text.h"
#include "common/zip.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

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
    const char *outcome;  // what became of ROOT in this run, for the log
};

startup_file startup_files[2] = {
    {"c:\\config.sys",
     "c:\\config.$$n",
     "c:\\config.$$o",
     "config.sys",
     "config.old",
     "config.$$$",
     "config.sys",
     {0, 0},
     false,
     "left alone"},
    {"c:\\autoexec.bat",
     "c:\\autoexec.$$n",
     "c:\\autoexec.$$o",
     "autoexec.bat",
     "autoexec.old",
     "autoexec.$$$",
     "autoexec.nrm",
     {0, 0},
     false,
     "left alone"},
};
startup_file &config_sys = startup_files[0];
startup_file &autoexec_bat = startup_files[1];

// The records' sizes: a magic of MAGIC_SIZE bytes, then their fields (see
// "The swap record on C:" and "The note in the program directory").
enum { MAGIC_SIZE = 4, SWAP_RECORD_SIZE = 14, NOTE_SIZE = 22 };

// What a run works with, in one place: the full names it builds in the
// program directory (build_names and build_kept_name for the start-up file
// at hand, and the note's), the records as last read or about to be
// written, and the words for the log.
struct startup_work {
    char package_name[PATH_SIZE];
    char backup_name[PATH_SIZE];
    char backup_temp_name[PATH_SIZE];
    char kept_name[PATH_SIZE];
    char note_name[PATH_SIZE];
    unsigned char note[NOTE_SIZE];
    unsigned char swap_record[SWAP_RECORD_SIZE];
    // The log's words for what became of the root files.
    char outcome_text[48];
};
startup_work work;

void build_names(const startup_file &f)
{
    build_name(work.package_name, state.program_dir, f.package);
    build_name(work.backup_name, state.program_dir, f.backup);
    build_name(work.backup_temp_name, state.program_dir, f.backup_temp);
}

[[noreturn]] void refuse(const startup_file &f, const char *why)
{
    install_refuse(7, "%s was left as it was: %s", f.root, why);
}

[[noreturn]] void refuse_in_the_way(const startup_file &f, const char *name)
{
    install_refuse(7, "%s was left as it was: %s is in the way, and is kept.", f.root, name);
}

bool holds(const char *name, const file_fingerprint &print)
{
    file_fingerprint now;
    return fingerprint_file(name, &now) && now.crc == print.crc && now.size == print.size;
}

void put_fingerprint(unsigned char *p, const file_fingerprint &print)
{
    zip_put32(p, print.crc);
    zip_put32(p + 4, print.size);
}

file_fingerprint get_fingerprint(const unsigned char *p)
{
    return {zip_get32(p), zip_get32(p + 4)};
}

// --- Records ---------------------------------------------------------------
//
// A record is a small file of a fixed size that begins with a magic of 4
// bytes. It is written with one call, so a cut leaves it empty or short.

enum record_state { RECORD_ABSENT, RECORD_WHOLE, RECORD_CUT, RECORD_FOREIGN };

record_state read_record(const char *name, const char *magic, unsigned char *buf, size_t size)
{
    os_file file;
    if (os_open_read(name, &file) != OS_OK)
        return path_absent(name) ? RECORD_ABSENT : RECORD_FOREIGN;
    size_t got = 0;
    size_t more = 0;
    unsigned char extra;
    bool read = file_read_fully(file, buf, size, &got) == OS_OK &&
                file_read_fully(file, &extra, 1, &more) == OS_OK;
    os_close(file);
    if (!read || more != 0)
        return RECORD_FOREIGN;
    for (size_t i = 0; i < got && i < MAGIC_SIZE; i++)
        if (buf[i] != static_cast<unsigned char>(magic[i]))
            return RECORD_FOREIGN;
    return got == size ? RECORD_WHOLE : RECORD_CUT;
}

bool write_record(const char *name, const unsigned char *buf, size_t size)
{
    os_file file;
    if (os_create(name, &file) != OS_OK)
        return false;
    size_t done = 0;
    bool whole = os_write(file, buf, size, &done) == OS_OK && done == size;
    if (os_close(file) != OS_OK || !whole) {
        os_delete(name);
        return false;
    }
    return true;
}

// --- The swap record on C: --------------------------------------------------
//
// Written before the new file is, while both passing names are free;
// deleted once neither holds a file of the swap. It names the start-up file
// and, when there was a root file, the size and CRC-32 of the one that
// steps aside.

const char SWAP_RECORD[] = "c:\\deskprep.jnl";
const char SWAP_MAGIC[MAGIC_SIZE + 1] = "DPS1";
enum { SWAP_FILE = 4, SWAP_HAD_ROOT = 5, SWAP_ASIDE = 6 };
static_assert(SWAP_ASIDE + 8 == SWAP_RECORD_SIZE, "the fingerprint ends the swap record");

bool write_swap_record(int index, bool had_root, const file_fingerprint &aside)
{
    record_state s = read_record(SWAP_RECORD, SWAP_MAGIC, work.swap_record, SWAP_RECORD_SIZE);
    if (s == RECORD_CUT)
        os_delete(SWAP_RECORD);
    else if (s != RECORD_ABSENT)
        return false;
    for (int i = 0; i < MAGIC_SIZE; i++)
        work.swap_record[i] = static_cast<unsigned char>(SWAP_MAGIC[i]);
    work.swap_record[SWAP_FILE] = static_cast<unsigned char>(index);
    work.swap_record[SWAP_HAD_ROOT] = had_root ? 1 : 0;
    put_fingerprint(work.swap_record + SWAP_ASIDE, aside);
    return write_record(SWAP_RECORD, work.swap_record, SWAP_RECORD_SIZE);
}

// --- The note in the program directory -------------------------------------
//
// What the last force run installed lies in the program directory until
// this run has replaced both root files: a run cut off after its unpack has
// already replaced the files it was taken from, and the next run must still
// know the root files for what they are.

const char NOTE_NAME[] = "startup.$$$";
const char NOTE_MAGIC[MAGIC_SIZE + 1] = "DPN1";
static_assert(NOTE_SIZE == MAGIC_SIZE + 2 * 9, "a flag and a fingerprint for each file");

void put_note(unsigned char *p, const startup_file &f)
{
    p[0] = f.noted ? 1 : 0;
    put_fingerprint(p + 1, f.previous);
}

void take_note(const unsigned char *p, startup_file &f)
{
    f.noted = p[0] == 1;
    f.previous = get_fingerprint(p + 1);
}

record_state read_note()
{
    build_name(work.note_name, state.program_dir, NOTE_NAME);
    record_state s = read_record(work.note_name, NOTE_MAGIC, work.note, NOTE_SIZE);
    if (s == RECORD_WHOLE) {
        take_note(work.note + MAGIC_SIZE, config_sys);
        take_note(work.note + MAGIC_SIZE + 9, autoexec_bat);
    }
    return s;
}

void write_note()
{
    for (int i = 0; i < MAGIC_SIZE; i++)
        work.note[i] = static_cast<unsigned char>(NOTE_MAGIC[i]);
    put_note(work.note + MAGIC_SIZE, config_sys);
    put_note(work.note + MAGIC_SIZE + 9, autoexec_bat);
    write_record(work.note_name, work.note, NOTE_SIZE);
}

// --- Force mode ------------------------------------------------------------

bool same_as_before(const startup_file &f)
{
    return f.noted && holds(f.root, f.previous);
}

// Writes the backup afresh from the root file. Its temporary name is ours:
// the note vouches for it.
bool write_backup(const startup_file &f)
{
    os_delete(work.backup_temp_name);
    if (copy_file(f.root, work.backup_temp_name) != 0)
        return false;
    os_delete(work.backup_name);
    if (os_rename(work.backup_temp_name, work.backup_name) != OS_OK) {
        os_delete(work.backup_temp_name);
        return false;
    }
    return true;
}

// How the root file's content is kept before it is replaced. The first
// backup of repeated force runs is kept: it holds the user's own file, and
// the root then holds what the last run installed. A backup that holds
// neither (cut short by an interrupted run, an unrelated file, a directory)
// is no backup: it is written afresh when nothing it holds would be lost,
// and the run ends when keeping both is not possible. IS_PACKAGE tells
// whether the root file is the package's own, asked only when it matters.
enum keeping { NOTHING_TO_KEEP, WRITE_BACKUP, BACKUP_HOLDS_IT, NEEDS_NO_BACKUP };

keeping how_to_keep(const startup_file &f, bool (*is_package)(const startup_file &))
{
    unsigned attributes;
    int error = os_get_attributes(f.root, &attributes);
    if (path_absent_error(error))
        return NOTHING_TO_KEEP;
    if (error != OS_OK)
        refuse(f, "it cannot be read.");
    // A preview runs no attribute command, which would clear the bit first.
    if ((attributes & OS_ATTR_READ_ONLY) && !previewing)
        refuse(f, "it is read-only.");

    error = os_get_attributes(work.backup_name, &attributes);
    if (path_absent_error(error))
        return WRITE_BACKUP;
    if (error == OS_OK && !(attributes & OS_ATTR_DIRECTORY)) {
        file_match match = compare_files(work.backup_name, f.root);
        if (match == FILES_EQUAL)
            return BACKUP_HOLDS_IT;
        if (match == FIRST_IS_PREFIX)
            return WRITE_BACKUP;
    }
    // The backup is another file: the root may still go when what it holds
    // is the package's own file or the one the last force run installed.
    if (is_package(f) || same_as_before(f))
        return NEEDS_NO_BACKUP;
    refuse(f, "the program directory holds another file as its backup.");
}

bool root_is_unpacked_file(const startup_file &f)
{
    return compare_files(f.root, work.package_name) == FILES_EQUAL;
}

void keep_root_content(const startup_file &f)
{
    if (how_to_keep(f, root_is_unpacked_file) == WRITE_BACKUP && !write_backup(f))
        refuse(f, "it could not be saved in the program directory.");
}

// The swap: the record, the new file whole beside the root file, the root
// file aside, the new one in its place, the old one gone, the record gone.
// Cut short anywhere, settle_startup_files puts C: right. The new file is
// SOURCE's content.
void swap_in(startup_file &f, int index, const char *source)
{
    if (!path_absent(f.incoming))
        refuse_in_the_way(f, f.incoming);
    if (!path_absent(f.stepped_aside))
        refuse_in_the_way(f, f.stepped_aside);
    file_fingerprint aside = {0, 0};
    bool had_root = path_exists(f.root);
    if ((had_root && !fingerprint_file(f.root, &aside)) ||
        !write_swap_record(index, had_root, aside)) {
        if (!path_absent(SWAP_RECORD))
            refuse_in_the_way(f, SWAP_RECORD);
        refuse(f, "it could not be replaced.");
    }
    if (copy_file(source, f.incoming) != 0) {
        os_delete(f.incoming);
        os_delete(SWAP_RECORD);
        refuse(f, "the new one could not be written (disk full?).");
    }
    if (had_root && os_rename(f.root, f.stepped_aside) != OS_OK) {
        os_delete(f.incoming);
        os_delete(SWAP_RECORD);
        refuse(f, "it could not be replaced.");
    }
    if (os_rename(f.incoming, f.root) != OS_OK) {
        // Without its record, the file aside would be nobody's: the record
        // stays until the root file is back.
        if (!had_root || os_rename(f.stepped_aside, f.root) == OS_OK) {
            os_delete(f.incoming);
            os_delete(SWAP_RECORD);
        }
        refuse(f, "it could not be replaced.");
    }
    if (!had_root || os_delete(f.stepped_aside) == OS_OK)
        os_delete(SWAP_RECORD);
}

void install_root_file(startup_file &f, int index)
{
    build_names(f);
    keep_root_content(f);
    // A package without this file leaves the root file as it was.
    if (path_exists(work.package_name)) {
        swap_in(f, index, work.package_name);
        f.outcome = "replaced";
    }
}

void install_root_files()
{
    // C:'s start-up files are often read-only or hidden, which would keep
    // them from being replaced.
    run_command("attrib.exe -r -h c:\\config.sys");
    run_command("attrib.exe -r -h c:\\autoexec.bat");
    install_root_file(config_sys, 0);
    install_root_file(autoexec_bat, 1);
    build_name(work.note_name, state.program_dir, NOTE_NAME);
    os_delete(work.note_name);
    char source[PATH_SIZE];
    char copy[PATH_SIZE];
    build_name(source, state.program_dir, "autoexec.bat");
    build_name(copy, state.program_dir, "autoexec.nrm");
    copy_file(source, copy);
}

// --- Other modes -----------------------------------------------------------

// What a force run that was cut short or refused left in the program
// directory goes: the note, and the backups being written that it vouches
// for.
void remove_leftovers()
{
    record_state s = read_note();
    if (s == RECORD_WHOLE) {
        for (const startup_file &f : startup_files) {
            build_names(f);
            step_remove(work.backup_temp_name);
        }
    }
    if (s == RECORD_WHOLE || s == RECORD_CUT)
        step_remove(work.note_name);
}

void remove_startup_files()
{
    remove_leftovers();
    step_delete("config.sys");
    step_delete("autoexec.nrm");
    step_delete("autoexec.pct");
    step_delete("autoexec.tst");
    step_delete("470code.rec");
    step_delete("470boot.rec");
}

}  // namespace

const char *startup_files_outcome()
{
    char *text = work.outcome_text;
    text_copy(text, sizeof work.outcome_text, "config.sys ");
    text_append(text, sizeof work.outcome_text, config_sys.outcome);
    text_append(text, sizeof work.outcome_text, ", autoexec.bat ");
    text_append(text, sizeof work.outcome_text, autoexec_bat.outcome);
    return text;
}

void settle_startup_files()
{
    record_state s = read_record(SWAP_RECORD, SWAP_MAGIC, work.swap_record, SWAP_RECORD_SIZE);
    if (s == RECORD_CUT) {
        os_delete(SWAP_RECORD);
        return;
    }
    if (s != RECORD_WHOLE || work.swap_record[SWAP_FILE] > 1)
        return;
    const startup_file &f = startup_files[work.swap_record[SWAP_FILE]];
    file_fingerprint aside = get_fingerprint(work.swap_record + SWAP_ASIDE);
    if (work.swap_record[SWAP_HAD_ROOT] == 1 && holds(f.stepped_aside, aside)) {
        // Cut before the new file took the name, the old one goes back;
        // after, it goes: the backup holds it, or it needed none.
        if (path_absent(f.root))
            os_rename(f.stepped_aside, f.root);
        else
            os_delete(f.stepped_aside);
    }
    os_delete(f.incoming);
    if (path_absent(f.incoming) &&
        !(work.swap_record[SWAP_HAD_ROOT] == 1 && holds(f.stepped_aside, aside)))
        os_delete(SWAP_RECORD);
}

void note_installed_startup_files()
{
    record_state s = read_note();
    if (s == RECORD_WHOLE)
        return;
    if (s == RECORD_FOREIGN)
        refuse_in_the_way(config_sys, work.note_name);
    // The note vouches for the backups' temporary names: they must be free.
    char installed[PATH_SIZE];
    for (startup_file &f : startup_files) {
        build_names(f);
        if (!path_absent(work.backup_temp_name))
            refuse_in_the_way(f, work.backup_temp_name);
        build_name(installed, state.program_dir, f.installed);
        f.noted = fingerprint_file(installed, &f.previous);
    }
    if (previewing)
        plan_write(work.note_name, "what the last force run installed, until C: is done");
    else
        write_note();
}

void arrange_startup_files()
{
    progress_dot();
    enter_program_dir();
    if (state.force == 1 && previewing)
        plan_root_files();
    else if (state.force == 1)
        install_root_files();
    else
        remove_startup_files();
    step_delete("autoexec.bat");
    arrange_product_files();
}

// --- The preview of force mode ------------------------------------------------

namespace {

// The package's file as it would be unpacked, or what the program
// directory holds under its name when the package has none.
bool root_is_package_file(const startup_file &f)
{
    file_fingerprint entry;
    if (package_entry(f.package, &entry))
        return holds(f.root, entry);
    return root_is_unpacked_file(f);
}

void plan_root_file(const startup_file &f)
{
    build_names(f);
    switch (how_to_keep(f, root_is_package_file)) {
    case NOTHING_TO_KEEP:
        plan_line("keep nothing of %s (there is none)", f.root);
        break;
    case WRITE_BACKUP:
        plan_copy(f.root, work.backup_name);
        break;
    case BACKUP_HOLDS_IT:
        plan_line("keep %s (it holds %s already)", work.backup_name, f.root);
        break;
    case NEEDS_NO_BACKUP:
        plan_line("keep %s (%s is the package's or the last force run's)", work.backup_name,
                  f.root);
        break;
    }
    if (!planned_exists(work.package_name)) {
        plan_line("leave %s as it is (the package has no %s)", f.root, f.package);
        return;
    }
    if (!path_absent(f.incoming))
        refuse_in_the_way(f, f.incoming);
    if (!path_absent(f.stepped_aside))
        refuse_in_the_way(f, f.stepped_aside);
    plan_copy(work.package_name, f.root);
}

}  // namespace

void plan_root_files()
{
    run_command("attrib.exe -r -h c:\\config.sys");
    run_command("attrib.exe -r -h c:\\autoexec.bat");
    plan_root_file(config_sys);
    plan_root_file(autoexec_bat);
    step_remove(work.note_name);
    char source[PATH_SIZE];
    char copy[PATH_SIZE];
    build_name(source, state.program_dir, "autoexec.bat");
    build_name(copy, state.program_dir, "autoexec.nrm");
    plan_copy(source, copy);
}

// --- Restore -------------------------------------------------------------------
//
// The backups go back through the same swap as the package's files, so C:
// always holds a whole file and a run cut short is settled by the next.
// Before either root file is touched, both backups must be whole: a backup
// that a force run was cut off writing (its temporary name still vouched
// for by the note) is not, nor one that cannot be read to its end. The file
// a backup replaces is kept in the program directory as config.bak or
// autoexec.bak, unless that name holds another file of someone's.

namespace {

void build_kept_name(const startup_file &f)
{
    build_name(work.kept_name, state.program_dir, f.backup);
    // "config.old" -> "config.bak"
    size_t n = text_length(work.kept_name);
    work.kept_name[n - 3] = 'b';
    work.kept_name[n - 2] = 'a';
    work.kept_name[n - 1] = 'k';
}

[[noreturn]] void refuse_backup(const char *why)
{
    install_refuse(7, "%s %s", work.backup_name, why);
}

enum restoring_state { NO_BACKUP, BACKUP_IN_PLACE, BACKUP_TO_PUT_BACK };

// What there is to do for F; ends the run when its backup is there but not
// whole.
restoring_state backup_state(const startup_file &f, bool cut_short)
{
    if (cut_short && !path_absent(work.backup_temp_name))
        refuse_backup("is not whole: a force run was cut short while writing it.");
    unsigned attributes;
    int error = os_get_attributes(work.backup_name, &attributes);
    if (path_absent_error(error))
        return NO_BACKUP;
    file_fingerprint print;
    if (error != OS_OK || (attributes & OS_ATTR_DIRECTORY) ||
        !fingerprint_file(work.backup_name, &print))
        refuse_backup("cannot be read.");
    return compare_files(work.backup_name, f.root) == FILES_EQUAL ? BACKUP_IN_PLACE
                                                                  : BACKUP_TO_PUT_BACK;
}

void restore_root_file(startup_file &f, int index)
{
    // The dots of its copies on a row of their own.
    out_line_start();
    build_names(f);
    build_kept_name(f);
    if (path_exists(f.root)) {
        if (!clear_cut_copy(work.kept_name, f.root))
            refuse_in_the_way(f, work.kept_name);
        if (copy_file(f.root, work.kept_name) != 0)
            refuse(f, "it could not be kept in the program directory.");
    }
    swap_in(f, index, work.backup_name);
    f.outcome = "restored";
    out_line_start();
    out_format("%s is back from %s; the one it replaced is %s.", f.root, work.backup_name,
               work.kept_name);
}

}  // namespace

void restore_startup_files()
{
    bool cut_short = read_note() == RECORD_WHOLE;
    restoring_state what[2];
    for (int i = 0; i < 2; i++) {
        build_names(startup_files[i]);
        what[i] = backup_state(startup_files[i], cut_short);
    }
    if (what[0] == NO_BACKUP && what[1] == NO_BACKUP)
        install_refuse(1, "%s holds no config.old or autoexec.old.", state.program_dir_bare);
    run_command("attrib.exe -r -h c:\\config.sys");
    run_command("attrib.exe -r -h c:\\autoexec.bat");
    for (int i = 0; i < 2; i++) {
        startup_file &f = startup_files[i];
        build_names(f);
        if (what[i] == BACKUP_TO_PUT_BACK) {
            restore_root_file(f, i);
        } else if (what[i] == BACKUP_IN_PLACE) {
            f.outcome = "in place";
            out_line_start();
            out_format("%s holds %s already.", f.root, work.backup_name);
        }
    }
    install_exit(0);
}
