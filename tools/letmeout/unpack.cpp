// Unpacking, listing and testing a package.
//
// A file that replaces another is written under a temporary name, its size
// and CRC-32 checked, and only then renamed into place, so a damaged file
// never takes the name of a good one; a new file is written under its own
// name, which the journal makes the stub's until it is whole. DOS cannot rename over a file: the
// file being replaced steps aside under a name of the stub's own, and comes back when the new one
// cannot take its name.
//
// A run can be cut short between any two calls (the power fails, the user
// restarts the machine), also between those two renames. So the entry's
// name is first written to a journal of the stub's own, which goes last,
// once the old file is settled; and every run that unpacks first settles
// what an earlier one left. No file's only copy is ever deleted or left
// nameless, and what a cut-short run left never stands in a later one's way.
//
// The stub's three names may also be a user's files. Only the journal says
// which are the stub's: without it, whatever holds those names is kept, and
// nothing is unpacked while it does.
//
// A file unpacked takes the date and time its entry gives, in the DOS
// format that ZIP stores; an entry whose stamp is no date (a writer that
// stores zeros) leaves the file with the time it was written.
#include "tools/letmeout/unpack.h"

#include "common/console.h"
#include "common/entry_name.h"
#include "common/file_read.h"
#include "common/path.h"
#include "common/text.h"
#include "platform/platform.h"
#include "tools/letmeout/zip_reader.h"

namespace {

const char *const mode_done[] = {"unpacked", "listed", "tested"};

char own_path[80];
char candidate[96];

// --- The journal -----------------------------------------------------------
//
// LETMEOUT.JNL holds the name of the entry being unpacked, as a line of
// text: the file that LETMEOUT.OLD stands for, if it steps aside, or, after
// a '+' (which no DOS name holds), a new file written under its name. It is
// written and closed before the entry is staged, and emptied only once the
// entry is in place and LETMEOUT.OLD is gone again (the run deletes it at
// its end): so a LETMEOUT.$$$ or a LETMEOUT.OLD of this stub's making always
// has a journal, whose line is whole. A run cut short anywhere leaves one
// of these, which settle() puts right:
//
//   the journal, empty: cut short before its line was written, or after
//       its entry was settled; nothing else is the stub's. It goes.
//   LETMEOUT.$$$ and the journal: the staged file is a copy of data still
//       in a package. It goes.
//   LETMEOUT.OLD, the journal, no file of that name: the old file stepped
//       aside and the new one never took its name. The old one goes back.
//   LETMEOUT.OLD, the journal and the file: the new file took its name.
//       The old one is deleted.
//   a new file's journal: the file, whole or not, is the stub's. It goes;
//       a LETMEOUT.OLD beside it is nobody's the journal knows, and stays.
//   the journal alone: the old file never left, or it is settled already.
//       The journal is deleted.
//
// Anything else under those names is not of this stub's making (or the
// disk lost the journal): nobody knows whose it is, so it is kept.

char journal_entry[NAME_KEPT + 1];

bool write_journal(const char *name, bool fresh)
{
    char line[NAME_KEPT + 4];
    if (!text_copy(line, sizeof line, fresh ? "+" : "") || !text_append(line, sizeof line, name) ||
        !text_append(line, sizeof line, "\r\n"))
        return false;
    os_file file;
    if (os_create(STUB_JOURNAL_NAME, &file) != OS_OK)
        return false;
    size_t length = text_length(line);
    size_t done;
    bool written = os_write(file, line, length, &done) == OS_OK && done == length;
    if (os_close(file) != OS_OK)
        written = false;
    if (!written)
        os_delete(STUB_JOURNAL_NAME);
    return written;
}

// Empties the journal once its entry is settled, for the next entry's line
// or the end of the run, which deletes it: an empty journal says nothing,
// and DOSBox reads a directory again after each deletion in it.
bool empty_journal()
{
    os_file file;
    return os_create(STUB_JOURNAL_NAME, &file) == OS_OK && os_close(file) == OS_OK;
}

bool journal_fresh;  // the entry was no file before: its name is the stub's
// A new file this run made whole, whose journal it could not empty: the
// file is in place, and only the journal goes.
char whole_entry[NAME_KEPT + 1];
// Whether the stub's three names are known to be free (the journal at most
// empty): so after a settled start and after every entry that put its own
// files away again. Under DOS each look at a name is a search of the
// directory.
bool names_free;
bool quiet;  // nothing said of each file unpacked

// Reads the journal's name into journal_entry: JOURNAL_WHOLE when the
// journal holds one whole line with a valid name, JOURNAL_EMPTY when it is
// there with nothing in it, JOURNAL_OTHER for anything else, or none at all.
enum journal_state { JOURNAL_WHOLE, JOURNAL_EMPTY, JOURNAL_OTHER };

journal_state read_journal()
{
    os_file file;
    if (os_open_read(STUB_JOURNAL_NAME, &file) != OS_OK)
        return JOURNAL_OTHER;
    char line[sizeof journal_entry + 3];
    size_t length;
    bool read = file_read_fully(file, line, sizeof line, &length) == OS_OK;
    os_close(file);
    if (read && length == 0)
        return JOURNAL_EMPTY;
    // A journal that fills the line is too long for a name.
    if (!read || length == sizeof line || length < 3 || line[length - 2] != '\r' ||
        line[length - 1] != '\n')
        return JOURNAL_OTHER;
    length -= 2;
    // No DOS name holds a '+': it marks an entry written under its own name.
    journal_fresh = line[0] == '+';
    const char *name = line + (journal_fresh ? 1 : 0);
    length -= journal_fresh ? 1 : 0;
    if (check_entry_name(name, length) != ENTRY_NAME_OK)
        return JOURNAL_OTHER;
    for (size_t i = 0; i < length; i++)
        journal_entry[i] = name[i];
    journal_entry[length] = '\0';
    return JOURNAL_WHOLE;
}

enum settled {
    SETTLED,    // no LETMEOUT.OLD: a file can step aside
    BLOCKED,    // a LETMEOUT.OLD is there still, or may be
    MISPLACED,  // the journal's file is kept as LETMEOUT.OLD, not in its place
};

// What settle() says of a state it cannot put right: a file under the
// stub's names that may be the user's must not go unmentioned.
settled blocked(bool report)
{
    const char *const names[] = {STUB_JOURNAL_NAME, STUB_STAGING_NAME, STUB_BACKUP_NAME};
    for (const char *name : names)
        if (report && !path_absent(name))
            err_format("letmeout: %s is kept\n", name);
    return BLOCKED;
}

// Puts right what a run cut short left (see above), as far as the calls
// let it. With REPORT, says what it leaves kept aside.
settled settle(bool report)
{
    unsigned attributes;
    if (os_get_attributes(STUB_JOURNAL_NAME, &attributes) != OS_OK) {
        if (path_absent(STUB_JOURNAL_NAME) && path_absent(STUB_BACKUP_NAME) &&
            path_absent(STUB_STAGING_NAME))
            return SETTLED;
        return blocked(report);
    }
    journal_state journal = read_journal();
    if (journal != JOURNAL_WHOLE) {
        if (journal != JOURNAL_EMPTY)
            return blocked(report);
        os_delete(STUB_JOURNAL_NAME);
        return path_absent(STUB_BACKUP_NAME) && path_absent(STUB_STAGING_NAME) ? SETTLED
                                                                               : blocked(report);
    }
    os_delete(STUB_STAGING_NAME);
    bool made_whole = text_equal(journal_entry, whole_entry);
    if (journal_fresh && !made_whole)
        os_delete(journal_entry);
    if (!journal_fresh && path_exists(STUB_BACKUP_NAME)) {
        if (path_exists(journal_entry)) {
            if (os_delete(STUB_BACKUP_NAME) != OS_OK) {
                if (report)
                    err_format("letmeout: the old %s is left as %s\n", journal_entry,
                               STUB_BACKUP_NAME);
                return BLOCKED;
            }
        } else if (!path_absent(journal_entry) ||
                   os_rename(STUB_BACKUP_NAME, journal_entry) != OS_OK) {
            if (report)
                err_format("letmeout: the old %s is kept as %s\n", journal_entry, STUB_BACKUP_NAME);
            return MISPLACED;
        }
    }
    if (!path_absent(STUB_BACKUP_NAME) || !path_absent(STUB_STAGING_NAME) ||
        (journal_fresh && !made_whole && !path_absent(journal_entry)))
        return blocked(report);
    os_delete(STUB_JOURNAL_NAME);
    return SETTLED;
}

// Whether NAME in the current directory is this package's own file, which
// is open for reading until the end: replacing it would pull the archive
// away from under the unpacking.
bool is_own_file(const char *name)
{
    if (!path_current_dir(os_get_drive(), candidate, sizeof candidate))
        return false;
    if (candidate[3] != '\0')
        text_append(candidate, sizeof candidate, "\\");
    text_append(candidate, sizeof candidate, name);
    return text_equal_fold(candidate, own_path);
}

// Unpacks one entry that passed the survey. Returns true when the file is
// in place under its name.
bool unpack(package_entry &e, bool replace)
{
    const char *failure = package_undecodable(e);
    if (failure == nullptr && is_own_file(e.name))
        failure = "would replace the package itself";
    else if (failure == nullptr && check_entry_name(e.name, e.name_length) == ENTRY_NAME_STUB)
        failure = entry_name_fault_text(ENTRY_NAME_STUB);
    if (failure != nullptr) {
        err_format("letmeout: refused %s: it %s\n", e.name, failure);
        return false;
    }
    bool present = path_exists(e.name);
    if (present && !replace) {
        err_format("letmeout: kept %s: it exists already (-o replaces it)\n", e.name);
        return false;
    }
    // The run began settled, and each entry leaves it so: what holds one of
    // the stub's names now is someone else's.
    if (!names_free && settle(false) != SETTLED) {
        err_format("letmeout: cannot unpack %s: the stub's names are taken\n", e.name);
        return false;
    }
    names_free = false;
    if (!write_journal(e.name, !present)) {
        err_format("letmeout: cannot unpack %s (disk full?)\n", e.name);
        return false;
    }
    // A new file is written under its own name: no good file of that name
    // is there to be kept from a damaged one, and the journal makes the
    // name the stub's until the file is whole. (A rename is no cheap call
    // everywhere: DOSBox reads the directory again after each.)
    const char *staged = present ? STUB_STAGING_NAME : e.name;
    failure = package_extract(e, staged);
    if (failure == nullptr && present) {
        // DOS renames a read-only file, but would not delete it afterwards.
        unsigned attributes;
        if (os_get_attributes(e.name, &attributes) != OS_OK || (attributes & OS_ATTR_READ_ONLY))
            failure = "cannot replace the file there (read-only?)";
        else if (os_rename(e.name, STUB_BACKUP_NAME) != OS_OK)
            failure = "cannot replace the file there (read-only?)";
    }
    // The old file, stepped aside, stays there with the journal: settle()
    // puts it back before the next entry or at the end of the run, and
    // says so at the end when it cannot.
    bool aside = false;
    if (failure == nullptr && present && os_rename(STUB_STAGING_NAME, e.name) != OS_OK) {
        failure = "cannot be given its name";
        aside = true;
    }
    if (failure != nullptr) {
        os_delete(staged);
        if (!aside)
            os_delete(STUB_JOURNAL_NAME);
        err_format("letmeout: not unpacked %s: it %s\n", e.name, failure);
        return false;
    }
    if (!present || os_delete(STUB_BACKUP_NAME) == OS_OK) {
        names_free = empty_journal();
        if (!names_free && !present)
            text_copy(whole_entry, sizeof whole_entry, e.name);
    }
    if (!quiet)
        out_format("Unpacked %s\n", e.name);
    return true;
}

bool test(const package_entry &e)
{
    const char *failure = package_undecodable(e);
    if (failure == nullptr)
        failure = package_extract(e, nullptr);
    if (failure != nullptr) {
        err_format("letmeout: test failed for %s: it %s\n", e.name, failure);
        return false;
    }
    out_format("Tested %s: OK\n", e.name);
    return true;
}

// VALUE in DIGITS decimal digits, with leading zeros, at P; returns the end.
char *put_digits(char *p, unsigned value, unsigned digits)
{
    for (unsigned i = digits; i-- > 0; value /= 10)
        p[i] = static_cast<char>('0' + value % 10);
    return p + digits;
}

const char list_heading[] = "      Size  Date       Time      Name\n";

void list(const package_entry &e)
{
    const unsigned fields[] = {1980 + (e.date >> 9), (e.date >> 5) & 0x0F, e.date & 0x1F,
                               e.time >> 11,         (e.time >> 5) & 0x3F, (e.time & 0x1F) * 2};
    const char separators[] = "-- ::";
    char stamp[20];  // YYYY-MM-DD HH:MM:SS
    char *p = stamp;
    for (unsigned i = 0; i < 6; i++) {
        p = put_digits(p, fields[i], i == 0 ? 4 : 2);
        *p++ = separators[i];
    }
    out_format("%10u  %s  %s\n", e.size, stamp, e.name);
}

int run_entries(run_mode mode, bool replace)
{
    static package_entry e;
    bool all = true;
    uint32_t total = 0;
    if (mode == LIST)
        out_text(list_heading);
    const unsigned entries = stub_package.directory.end.entries;
    zip_walk_start(&stub_package.directory);
    for (unsigned i = 0; i < entries; i++) {
        // The survey read all of this once already; only a package that
        // changes under us fails here.
        if (!package_next_entry(e))
            return EXIT_SOME;
        if (mode == LIST) {
            list(e);
            total = total + e.size < total ? 0xFFFFFFFFu : total + e.size;
        } else if (!(mode == TEST ? test(e) : unpack(e, replace))) {
            all = false;
        }
    }
    if (mode == LIST)
        out_format("%10u  %u %s\n", total, entries, entries == 1 ? "file" : "files");
    return all ? EXIT_ALL : EXIT_SOME;
}

}  // namespace

int run_package(run_mode mode, unsigned flags, const char *own)
{
    quiet = flags & RUN_QUIET;
    // What a run cut short left is put right first, whatever this package
    // holds: a file it kept aside goes back even when nothing is unpacked.
    // What is not the stub's keeps every entry from being unpacked.
    settled start = mode == UNPACK ? settle(false) : SETTLED;
    bool kept = start == BLOCKED;
    names_free = start == SETTLED;
    if (kept)
        blocked(true);
    int status = EXIT_NONE;
    if (kept) {
        err_format("letmeout: nothing %s\n", mode_done[mode]);
    } else if (!text_copy(own_path, sizeof own_path, own) ||
               os_open_read(own_path, &stub_package.file) != OS_OK) {
        err_format("letmeout: cannot open my own file %s\n", own);
    } else {
        if (package_find_archive() && package_survey())
            status = run_entries(mode, (flags & RUN_REPLACE) != 0);
        if (status == EXIT_NONE)
            err_format("letmeout: nothing %s\n", mode_done[mode]);
        os_close(stub_package.file);
    }
    // A file still kept aside is not in its place: that is not a success.
    // The journal an entry emptied is known to be the stub's.
    if (mode == UNPACK && names_free)
        os_delete(STUB_JOURNAL_NAME);
    else if (mode == UNPACK && !kept && settle(true) == MISPLACED && status == EXIT_ALL)
        status = EXIT_SOME;
    // A listing is the product of its run.
    out_flush();
    if (mode == LIST && status == EXIT_ALL && out_failed()) {
        err_text("letmeout: cannot write to standard output (disk full?)\n");
        status = EXIT_SOME;
    }
    return status;
}
