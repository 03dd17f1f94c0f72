// letmeout: the self-extracting package stub.
//
// LETMEOUT [-o] [-d DIR]
// LETMEOUT -l | -t
//
// A package is this program's own file with a ZIP archive appended. Run in
// a directory, it unpacks every file of the archive there, or with -d into
// DIR. With -o it replaces files of the same names; without it, it keeps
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
// The archive is read through its central directory, found by scanning back
// from the end of the file for the end record. Offsets count from the start
// of the file (a package made by mkpackage) or, when the archive was simply
// appended, from the start of the archive: the end record's position tells
// which, as it does for other unzip programs.
//
// Before anything is written, the whole central directory is checked: an
// entry must be a plain DOS 8.3 file name, not a device, a directory or a
// symbolic link, and appear only once; every record must lie where the
// directory says. Then each file is written under a temporary name, its
// size and CRC-32 checked, and only then renamed into place, so a damaged
// file never takes the name of a good one. DOS cannot rename over a file:
// the file being replaced steps aside under a name of the stub's own, and
// comes back when the new one cannot take its name.
//
// A run can be cut short between any two calls (the power fails, the user
// restarts the machine), also between those two renames. So the old file's
// name is first written to a journal of the stub's own, which goes last,
// once the old file is settled; and every run that unpacks first settles
// what an earlier one left. No file's only copy is ever deleted or left
// nameless, and what a cut-short run left never stands in a later one's way.
//
// Files are stored (method 0) or deflated (method 8), whichever mkpackage
// found smaller; other methods are refused file by file. A file unpacked
// takes the date and time its entry gives, in the DOS format that ZIP
// stores; an entry whose stamp is no date (a writer that stores zeros)
// leaves the file with the time it was written.
//
// The DOS build is a tiny-model program: every buffer is static and small,
// the largest being deflate's 32 KB window.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "common/zip.h"
#include "deskprep/version.h"
#include "platform/platform.h"
#include "common/crc32.h"
#include "common/entry_name.h"
#include "tools/letmeout/inflate.h"

namespace {

const char help_text[] =
    "Unpacks the files of this package into the current directory.\n"
    "\n"
    "LETMEOUT [-o] [-d DIR]\n"
    "LETMEOUT -l | -t\n"
    "\n"
    "  -o      Replace files of the same names. Without it, they are kept.\n"
    "  -d DIR  Unpack into the directory DIR.\n"
    "  -l      List the files: size, date and time, name.\n"
    "  -t      Test the files: check that each one unpacks whole.\n"
    "\n"
    "-l and -t write nothing. Unpacked files keep their dates from the package.\n"
    "\n"
    "Exit status: 0 every file unpacked (listed, whole), 1 some files not\n"
    "unpacked (not whole), 2 nothing unpacked (the package is damaged or\n"
    "unsafe, DIR cannot be entered, or the command line is wrong).\n";

enum { EXIT_ALL = 0, EXIT_SOME = 1, EXIT_NONE = 2 };

enum run_mode { UNPACK, LIST, TEST };
const char *const mode_done[] = {"unpacked", "listed", "tested"};


enum { METHOD_STORED = 0, METHOD_DEFLATED = 8 };
// General purpose flag bit 0: the data is encrypted.
enum { FLAG_ENCRYPTED = 0x0001 };
// "Version made by" high byte 3: the external attributes hold a Unix mode
// in their upper 16 bits.
enum { MADE_BY_UNIX = 3 };
enum { UNIX_TYPE_MASK = 0170000, UNIX_REGULAR = 0100000 };
// Otherwise the low byte holds DOS attributes.
enum { DOS_VOLUME_LABEL = 0x08, DOS_DIRECTORY = 0x10 };

// Where the data is staged before it takes its name, where the file it
// replaces waits meanwhile, and the journal that names that file.
const char *const temporary_name = stub_staging_name;
const char *const backup_name = stub_backup_name;
const char *const journal_name = stub_journal_name;

// A name as read from the archive: long enough for any valid entry name and
// for a recognisable start of an invalid one.
enum { NAME_KEPT = 64 };

struct entry {
    char name[NAME_KEPT + 1];  // the first NAME_KEPT bytes, NUL-terminated
    unsigned name_length;     // the full length in the archive
    unsigned made_by;
    unsigned flags;
    unsigned method;
    unsigned time;  // DOS format, as in the directory entry
    unsigned date;
    uint32_t crc;
    uint32_t packed_size;
    uint32_t size;
    uint32_t external;
    uint32_t local;  // file position of the local header
    uint32_t data;   // file position of the data, once the local header is read
    uint32_t next;   // file position of the next central directory entry
};

struct package {
    os_file file;
    uint32_t size;
    uint32_t base;  // file position that the archive's offsets count from
    uint32_t central;
    uint32_t central_end;
    unsigned entries;
};

package pkg;
unsigned char buffer[1024];
// The inflater's window; for a stored file, the copy buffer.
unsigned char inflate_window[INFLATE_WINDOW_SIZE];
unsigned char header[ZIP_CENTRAL_SIZE];
char own_path[80];
char shown[NAME_KEPT + 1];
char candidate[96];


bool seek_to(uint32_t position)
{
    uint32_t reached;
    return os_seek(pkg.file, static_cast<int32_t>(position), OS_SEEK_SET, &reached) == OS_OK &&
           reached == position;
}

// Reads exactly SIZE bytes from the current position; false when the file
// fails or ends first.
bool read_exact(void *dest, size_t size)
{
    unsigned char *p = static_cast<unsigned char *>(dest);
    while (size > 0) {
        size_t done;
        if (os_read(pkg.file, p, size, &done) != OS_OK || done == 0)
            return false;
        p += done;
        size -= done;
    }
    return true;
}

bool read_at(uint32_t position, void *dest, size_t size)
{
    return seek_to(position) && read_exact(dest, size);
}

// A name from the archive made safe to print: a hostile name could carry
// control characters for the terminal.
const char *printable(const entry &e)
{
    size_t length = e.name_length < NAME_KEPT ? e.name_length : size_t{NAME_KEPT};
    const char *name = e.name;
    size_t i = 0;
    for (; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        shown[i] = (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    }
    shown[i] = '\0';
    return shown;
}

const char no_archive[] = "letmeout: no archive at the end of this file (not a package, or cut short)\n";

void damaged(const char *what)
{
    err_format("letmeout: the package is damaged: %s\n", what);
}

bool read_package_at(uint32_t position, void *dest, size_t size)
{
    return read_at(position, dest, size);
}

// Finds the end record, and with it the central directory.
bool find_end()
{
    zip_end end;
    switch (zip_find_end(read_package_at, pkg.size, buffer, sizeof buffer, &end)) {
    case ZIP_END_FOUND:
        pkg.base = end.base;
        pkg.central = end.central;
        pkg.central_end = end.central_end;
        pkg.entries = end.entries;
        return true;
    case ZIP_END_UNREADABLE:
        damaged("it cannot be read");
        return false;
    case ZIP_END_SPANNED:
        damaged("it spans several disks");
        return false;
    case ZIP_END_MISPLACED:
        damaged("the central directory is not where its end record says");
        return false;
    case ZIP_END_NONE:
        break;
    }
    err_text(no_archive);
    return false;
}

// Reads the central directory entry at POSITION into E, without its local
// header. False (with a message) when the entry does not fit the directory.
bool read_central(uint32_t position, entry &e)
{
    if (pkg.central_end - position < ZIP_CENTRAL_SIZE || !read_at(position, header, ZIP_CENTRAL_SIZE) ||
        zip_get32(header) != ZIP_CENTRAL_SIGNATURE) {
        damaged("the central directory is cut short or overwritten");
        return false;
    }
    e.made_by = zip_get16(header + 4);
    e.flags = zip_get16(header + 8);
    e.method = zip_get16(header + 10);
    e.time = zip_get16(header + 12);
    e.date = zip_get16(header + 14);
    e.crc = zip_get32(header + 16);
    e.packed_size = zip_get32(header + 20);
    e.size = zip_get32(header + 24);
    e.name_length = zip_get16(header + 28);
    uint32_t extra_length = zip_get16(header + 30);
    uint32_t comment_length = zip_get16(header + 32);
    e.external = zip_get32(header + 38);
    uint32_t local_offset = zip_get32(header + 42);
    uint32_t length = ZIP_CENTRAL_SIZE + e.name_length + extra_length + comment_length;
    if (pkg.central_end - position < length) {
        damaged("the central directory is cut short");
        return false;
    }
    e.next = position + length;
    unsigned kept = e.name_length < NAME_KEPT ? e.name_length : unsigned{NAME_KEPT};
    if (!read_exact(e.name, kept)) {
        damaged("the central directory cannot be read");
        return false;
    }
    e.name[kept] = '\0';
    if (local_offset > pkg.central - pkg.base) {
        damaged("a file's data lies outside the archive");
        return false;
    }
    e.local = pkg.base + local_offset;
    return true;
}

// Reads E's local header, which must agree with the central directory, and
// sets E.data. False (with a message) otherwise.
bool read_local(entry &e)
{
    unsigned char local[ZIP_LOCAL_SIZE];
    if (pkg.central - e.local < ZIP_LOCAL_SIZE || !read_at(e.local, local, ZIP_LOCAL_SIZE) ||
        zip_get32(local) != ZIP_LOCAL_SIGNATURE) {
        damaged("a file's header is missing");
        return false;
    }
    unsigned name_length = zip_get16(local + 26);
    uint32_t extra_length = zip_get16(local + 28);
    if (name_length != e.name_length || zip_get16(local + 8) != e.method) {
        damaged("a file's header does not match the central directory");
        return false;
    }
    char name[NAME_KEPT];
    unsigned kept = e.name_length < NAME_KEPT ? e.name_length : unsigned{NAME_KEPT};
    if (!read_exact(name, kept)) {
        damaged("a file's header cannot be read");
        return false;
    }
    for (unsigned i = 0; i < kept; i++) {
        if (name[i] != e.name[i]) {
            damaged("a file's header does not match the central directory");
            return false;
        }
    }
    uint32_t header_length = ZIP_LOCAL_SIZE + name_length + extra_length;
    if (pkg.central - e.local < header_length ||
        pkg.central - e.local - header_length < e.packed_size) {
        damaged("a file's data runs past the end of the archive");
        return false;
    }
    e.data = e.local + header_length;
    return true;
}

// What, apart from its name, makes an entry something other than a plain
// file: a symbolic link or device (by its Unix mode), a directory or a
// volume label (by its DOS attributes). Returns 0 for a plain file.
const char *not_a_file(const entry &e)
{
    if ((e.made_by >> 8) == MADE_BY_UNIX) {
        uint32_t type = (e.external >> 16) & UNIX_TYPE_MASK;
        if (type == 0120000)
            return "is a symbolic link";
        if (type != 0 && type != UNIX_REGULAR)
            return "is not a plain file";
    }
    if (e.external & DOS_DIRECTORY)
        return "is a directory";
    if (e.external & DOS_VOLUME_LABEL)
        return "is a volume label";
    return 0;
}

// Checks the whole central directory before anything is written. Returns
// false when the archive must be refused as a whole; every reason is
// reported.
bool survey()
{
    static entry e;
    static entry earlier;
    bool safe = true;
    uint32_t position = pkg.central;
    for (unsigned i = 0; i < pkg.entries; i++) {
        if (!read_central(position, e))
            return false;
        if (!read_local(e))
            return false;
        if (e.method == METHOD_STORED && e.packed_size != e.size) {
            damaged("a stored file's two sizes differ");
            return false;
        }
        const char *reason = 0;
        entry_name_fault fault =
            e.name_length > NAME_KEPT ? ENTRY_NAME_NOT_8_3 : check_entry_name(e.name, e.name_length);
        // The stub's own name spoils only its own entry (in unpack): the
        // other files are still good.
        if (fault != ENTRY_NAME_OK && fault != ENTRY_NAME_STUB)
            reason = entry_name_fault_text(fault);
        else
            reason = not_a_file(e);
        if (reason == 0) {
            uint32_t other = pkg.central;
            for (unsigned j = 0; j < i; j++) {
                if (!read_central(other, earlier))
                    return false;
                if (text_equal_fold(e.name, earlier.name)) {
                    reason = "appears more than once";
                    break;
                }
                other = earlier.next;
            }
        }
        if (reason != 0) {
            err_format("letmeout: refused %s: it %s\n", printable(e), reason);
            safe = false;
        }
        position = e.next;
    }
    if (position != pkg.central_end) {
        damaged("the central directory holds more than its entries");
        return false;
    }
    return safe;
}

// --- The journal -----------------------------------------------------------
//
// LETMEOUT.JNL holds the name of the file that LETMEOUT.OLD stands for, as
// a line of text. It is written and closed before the file steps aside,
// and deleted only once LETMEOUT.OLD is gone again: so a LETMEOUT.OLD of
// this stub's making always has a journal, whose line is whole. A run cut
// short anywhere leaves one of these, which settle() puts right:
//
//   LETMEOUT.OLD, the journal, no file of that name: the old file stepped
//       aside and the new one never took its name. The old one goes back.
//   LETMEOUT.OLD, the journal and the file: the new file took its name.
//       The old one is deleted.
//   the journal alone (it may be cut short, or empty): the old file never
//       left, or it is settled already. The journal is deleted.
//
// A LETMEOUT.OLD without a journal whole and valid is not of this stub's
// making (or the disk lost the journal): nobody knows whose it is, so it is
// kept, and no file is replaced while it holds the name.

char journal_entry[NAME_KEPT + 1];

bool write_journal(const char *name)
{
    char line[NAME_KEPT + 3];
    if (!text_copy(line, sizeof line, name) || !text_append(line, sizeof line, "\r\n"))
        return false;
    os_file file;
    if (os_create(journal_name, &file) != OS_OK)
        return false;
    size_t length = text_length(line);
    size_t done;
    bool written = os_write(file, line, length, &done) == OS_OK && done == length;
    if (os_close(file) != OS_OK)
        written = false;
    if (!written)
        os_delete(journal_name);
    return written;
}

// Reads the journal's name into journal_entry. False when the journal
// cannot be read or holds anything but one whole line with a valid name.
bool read_journal()
{
    os_file file;
    if (os_open_read(journal_name, &file) != OS_OK)
        return false;
    char line[sizeof journal_entry + 2];
    size_t length = 0;
    bool read = true;
    for (;;) {
        size_t done;
        if (os_read(file, line + length, sizeof line - length, &done) != OS_OK) {
            read = false;
            break;
        }
        if (done == 0)
            break;
        length += done;
        if (length == sizeof line) {
            read = false;  // too long for a name
            break;
        }
    }
    os_close(file);
    if (!read || length < 3 || line[length - 2] != '\r' || line[length - 1] != '\n')
        return false;
    length -= 2;
    if (check_entry_name(line, length) != ENTRY_NAME_OK)
        return false;
    for (size_t i = 0; i < length; i++)
        journal_entry[i] = line[i];
    journal_entry[length] = '\0';
    return true;
}

enum settled {
    SETTLED,    // no LETMEOUT.OLD: a file can step aside
    BLOCKED,    // a LETMEOUT.OLD is there still, or may be
    MISPLACED,  // the journal's file is kept as LETMEOUT.OLD, not in its place
};

// Puts right what a run cut short left (see above), as far as the calls
// let it. With REPORT, says what it leaves kept aside.
settled settle(bool report)
{
    if (path_absent(backup_name)) {
        if (path_exists(journal_name))
            os_delete(journal_name);
        return SETTLED;
    }
    if (!path_exists(backup_name))
        return BLOCKED;
    if (!read_journal()) {
        if (report)
            err_format("letmeout: %s is kept: no journal says which file it is\n", backup_name);
        return BLOCKED;
    }
    if (path_exists(journal_entry)) {
        if (os_delete(backup_name) != OS_OK) {
            if (report)
                err_format("letmeout: the old %s is left as %s\n", journal_entry, backup_name);
            return BLOCKED;
        }
    } else if (!path_absent(journal_entry) || os_rename(backup_name, journal_entry) != OS_OK) {
        if (report)
            err_format("letmeout: the old %s is kept as %s\n", journal_entry, backup_name);
        return MISPLACED;
    }
    os_delete(journal_name);
    return SETTLED;
}

// Whether NAME in the current directory is this package's own file, which
// is open for reading until the end: replacing it would pull the archive
// away from under the unpacking.
bool is_own_file(const char *name)
{
    int drive = os_get_drive();
    char directory[68];
    if (os_get_current_dir(drive, directory, sizeof directory) != OS_OK)
        return false;
    candidate[0] = static_cast<char>('A' + drive);
    candidate[1] = ':';
    candidate[2] = '\\';
    candidate[3] = '\0';
    text_append(candidate, sizeof candidate, directory);
    if (directory[0] != '\0')
        text_append(candidate, sizeof candidate, "\\");
    text_append(candidate, sizeof candidate, name);
    return text_equal_fold(candidate, own_path);
}

// The file being staged, shared with the inflater's read and write
// functions.
struct staging {
    os_file out;
    bool writing;     // false: the data is only checked
    uint32_t unread;  // compressed bytes not yet read from the package
    uint32_t room;    // bytes the file may still grow by, as its size says
    uint32_t crc;
    const char *failure;
};

staging st;

const char read_failure[] = "cannot be read from the package";

size_t read_packed(void *, const unsigned char **data)
{
    size_t n = st.unread < sizeof buffer ? st.unread : sizeof buffer;
    size_t done = 0;
    if (n > 0 && (os_read(pkg.file, buffer, n, &done) != OS_OK || done == 0)) {
        st.failure = read_failure;
        return 0;
    }
    st.unread -= static_cast<uint32_t>(done);
    *data = buffer;
    return done;
}

bool write_out(void *, const unsigned char *data, size_t size)
{
    // Deflate data can expand a thousandfold: it is held to the size the
    // central directory gives, so a hostile package cannot fill the disk.
    if (size > st.room) {
        st.failure = "is damaged in the package (more data than its size says)";
        return false;
    }
    st.room -= static_cast<uint32_t>(size);
    st.crc = crc32_update(st.crc, data, size);
    size_t done;
    if (st.writing && (os_write(st.out, data, size, &done) != OS_OK || done != size)) {
        st.failure = "cannot be written (disk full?)";
        return false;
    }
    return true;
}

void copy_stored(const entry &e)
{
    uint32_t remaining = e.size;
    while (remaining > 0) {
        size_t n = remaining < sizeof inflate_window ? remaining : sizeof inflate_window;
        if (!read_exact(inflate_window, n)) {
            st.failure = read_failure;
            return;
        }
        if (!write_out(0, inflate_window, n))
            return;
        remaining -= static_cast<uint32_t>(n);
    }
}

void inflate_entry()
{
    const inflate_io io = {read_packed, write_out, 0};
    inflate_result result = inflate_data(io, inflate_window);
    if (st.failure != 0)
        return;
    if (result == INFLATE_SHORT)
        st.failure = "is damaged in the package (its compressed data ends early)";
    else if (result != INFLATE_OK)
        st.failure = "is damaged in the package (not valid deflate data)";
    else if (st.room != 0)
        st.failure = "is damaged in the package (less data than its size says)";
}

// Whether a stamp is a date and time at all, which DOS would show.
bool dated(const entry &e)
{
    unsigned month = (e.date >> 5) & 0x0F;
    return month >= 1 && month <= 12 && (e.date & 0x1F) != 0 && (e.time >> 11) < 24 &&
           ((e.time >> 5) & 0x3F) < 60 && (e.time & 0x1F) < 30;
}

// Decodes E's data and checks it: with WRITE into the temporary file, which
// is gone again after a failure. Returns 0 or the reason for a failure.
const char *decode(const entry &e, bool write)
{
    if (write && os_create(temporary_name, &st.out) != OS_OK)
        return "cannot create a temporary file";
    st.writing = write;
    st.unread = e.packed_size;
    st.room = e.size;
    st.crc = 0;
    st.failure = 0;
    if (!seek_to(e.data))
        st.failure = read_failure;
    else if (e.method == METHOD_STORED)
        copy_stored(e);
    else
        inflate_entry();
    if (write) {
        if (st.failure == 0 && dated(e) && os_set_file_time(st.out, e.date, e.time) != OS_OK)
            st.failure = "cannot be given its date and time";
        if (os_close(st.out) != OS_OK && st.failure == 0)
            st.failure = "cannot be written (disk full?)";
    }
    if (st.failure == 0 && st.crc != e.crc)
        st.failure = "is damaged in the package (CRC mismatch)";
    if (write && st.failure != 0)
        os_delete(temporary_name);
    return st.failure;
}

// Why E's data cannot be decoded at all, or 0.
const char *undecodable(const entry &e)
{
    if (e.flags & FLAG_ENCRYPTED)
        return "is encrypted";
    if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED)
        return "is compressed by a method this program does not know";
    return 0;
}

// Unpacks one entry that passed the survey. Returns true when the file is
// in place under its name.
bool unpack(entry &e, bool replace)
{
    const char *failure = undecodable(e);
    if (failure == 0 && is_own_file(e.name))
        failure = "would replace the package itself";
    else if (failure == 0 && check_entry_name(e.name, e.name_length) == ENTRY_NAME_STUB)
        failure = entry_name_fault_text(ENTRY_NAME_STUB);
    if (failure != 0) {
        err_format("letmeout: refused %s: it %s\n", e.name, failure);
        return false;
    }
    bool present = path_exists(e.name);
    if (present && !replace) {
        err_format("letmeout: kept %s: it exists already (-o replaces it)\n", e.name);
        return false;
    }
    // A temporary file left by an interrupted run goes first.
    if (path_exists(temporary_name) && os_delete(temporary_name) != OS_OK) {
        err_format("letmeout: cannot unpack %s: %s is in the way\n", e.name, temporary_name);
        return false;
    }
    failure = decode(e, true);
    if (failure == 0 && present) {
        // DOS renames a read-only file, but would not delete it afterwards.
        unsigned attributes;
        if (settle(false) != SETTLED)
            failure = "cannot replace the file there while LETMEOUT.OLD holds an older one";
        else if (os_get_attributes(e.name, &attributes) != OS_OK ||
                 (attributes & OS_ATTR_READ_ONLY))
            failure = "cannot replace the file there (read-only?)";
        else if (!write_journal(e.name))
            failure = "cannot replace the file there (disk full?)";
        else if (os_rename(e.name, backup_name) != OS_OK) {
            os_delete(journal_name);
            failure = "cannot replace the file there (read-only?)";
        }
    }
    if (failure == 0 && os_rename(temporary_name, e.name) != OS_OK) {
        failure = "cannot be given its name";
        // The journal stays until the old file is back; settle() at the
        // end tries once more, and says so when it cannot.
        if (present && os_rename(backup_name, e.name) == OS_OK)
            os_delete(journal_name);
    }
    if (failure != 0) {
        os_delete(temporary_name);
        err_format("letmeout: not unpacked %s: it %s\n", e.name, failure);
        return false;
    }
    if (present && os_delete(backup_name) == OS_OK)
        os_delete(journal_name);
    out_format("Unpacked %s\n", e.name);
    return true;
}

bool test(const entry &e)
{
    const char *failure = undecodable(e);
    if (failure == 0)
        failure = decode(e, false);
    if (failure != 0) {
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

void list(const entry &e)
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

int run_entries(int mode, bool replace)
{
    static entry e;
    bool all = true;
    uint32_t total = 0;
    if (mode == LIST)
        out_text(list_heading);
    uint32_t position = pkg.central;
    for (unsigned i = 0; i < pkg.entries; i++) {
        // The survey read all of this once already; only a package that
        // changes under us fails here.
        if (!read_central(position, e) || !read_local(e))
            return EXIT_SOME;
        if (mode == LIST) {
            list(e);
            total = total + e.size < total ? 0xFFFFFFFFu : total + e.size;
        } else if (!(mode == TEST ? test(e) : unpack(e, replace))) {
            all = false;
        }
        position = e.next;
    }
    if (mode == LIST)
        out_format("%10u  %u %s\n", total, pkg.entries, pkg.entries == 1 ? "file" : "files");
    return all ? EXIT_ALL : EXIT_SOME;
}

// The drive current at the start and, as a full path, the directory that
// was current on DIR's drive: what entering DIR changes.
int start_drive;
char start_dir[3 + 68];
bool entered;

bool enter(const char *dir)
{
    start_drive = os_get_drive();
    int drive = start_drive;
    if (dir[0] != '\0' && dir[1] == ':')
        drive = ascii_lower(dir[0]) - 'a';
    start_dir[0] = static_cast<char>('A' + drive);
    start_dir[1] = ':';
    start_dir[2] = '\\';
    if (os_get_current_dir(drive, start_dir + 3, sizeof start_dir - 3) != OS_OK ||
        os_change_dir(dir) != OS_OK)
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

[[noreturn]] void refuse_command_line(const char *spec, const char *arg)
{
    err_format(spec, arg);
    exit_process(EXIT_NONE);
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    bool replace = false;
    const char *directory = 0;
    int mode = UNPACK;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (is_switch(arg, 'o')) {
            replace = true;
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
            out_text(help_text);
            exit_process(EXIT_ALL);
        } else if (text_equal(arg, "--version")) {
            out_text(DESKPREP_VERSION_LINE("letmeout"));
            exit_process(EXIT_ALL);
        } else {
            refuse_command_line("letmeout: unknown option %s (try --help)\n", arg);
        }
    }
    if (directory != 0 && !enter(directory)) {
        err_format("letmeout: cannot enter the directory %s\n", directory);
        exit_process(EXIT_NONE);
    }
    // What a run cut short left is put right first, whatever this package
    // holds: a file it kept aside goes back even when nothing is unpacked.
    // A staged file is only ever a copy of data still in a package.
    if (mode == UNPACK) {
        settle(false);
        if (path_exists(temporary_name))
            os_delete(temporary_name);
    }
    int status = EXIT_NONE;
    if (!text_copy(own_path, sizeof own_path, argv[0]) ||
        os_open_read(own_path, &pkg.file) != OS_OK) {
        err_format("letmeout: cannot open my own file %s\n", argv[0]);
    } else {
        if (os_seek(pkg.file, 0, OS_SEEK_END, &pkg.size) != OS_OK)
            damaged("it cannot be read");
        else if (find_end() && survey())
            status = run_entries(mode, replace);
        if (status == EXIT_NONE)
            err_format("letmeout: nothing %s\n", mode_done[mode]);
        os_close(pkg.file);
    }
    // A file still kept aside is not in its place: that is not a success.
    if (mode == UNPACK && settle(true) == MISPLACED && status == EXIT_ALL)
        status = EXIT_SOME;
    // A listing is the product of its run.
    out_flush();
    if (mode == LIST && status == EXIT_ALL && out_failed()) {
        err_text("letmeout: cannot write to standard output (disk full?)\n");
        status = EXIT_SOME;
    }
    leave();
    exit_process(status);
}
