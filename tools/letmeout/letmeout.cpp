// letmeout: the self-extracting package stub.
//
// LETMEOUT [-o]
//
// A package is this program's own file with a ZIP archive appended. Run in
// a directory, it unpacks every file of the archive there. With -o it
// replaces files of the same names; without it, it keeps them and says so.
// It never asks anything.
//
// Exit status: 0 when every file was unpacked, 1 when some were not (or a
// file that an earlier run left aside cannot be put back), 2 when nothing
// was unpacked because the package is damaged or unsafe.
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
// once the old file is settled; and every run first settles what an earlier
// one left. No file's only copy is ever deleted or left nameless, and what a
// cut-short run left never stands in a later one's way.
//
// Files are stored (method 0) or deflated (method 8), whichever mkpackage
// found smaller; other methods are refused file by file.
//
// The DOS build is a tiny-model program: every buffer is static and small,
// the largest being deflate's 32 KB window.
#include "common/console.h"
#include "common/text.h"
#include "common/zip.h"
#include "platform/platform.h"
#include "common/crc32.h"
#include "common/entry_name.h"
#include "tools/letmeout/inflate.h"

namespace {

const char help_text[] =
    "Unpacks the files of this package into the current directory.\n"
    "\n"
    "LETMEOUT [-o]\n"
    "\n"
    "  -o  Replace files of the same names. Without it, existing files are kept.\n"
    "\n"
    "Exit status: 0 every file unpacked, 1 some files not unpacked, 2 nothing\n"
    "unpacked (the package is damaged or unsafe).\n";

enum { EXIT_ALL = 0, EXIT_SOME = 1, EXIT_NONE = 2 };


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
                if (entry_names_equal(e.name, earlier.name)) {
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

bool exists(const char *name)
{
    unsigned attributes;
    return os_get_attributes(name, &attributes) == OS_OK;
}

// Whether NAME is known to be absent: a failing existence test says
// nothing, and a file must never be taken for gone when it is not.
bool absent(const char *name)
{
    unsigned attributes;
    int error = os_get_attributes(name, &attributes);
    return error == OS_FILE_NOT_FOUND || error == OS_PATH_NOT_FOUND;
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
    if (absent(backup_name)) {
        if (exists(journal_name))
            os_delete(journal_name);
        return SETTLED;
    }
    if (!exists(backup_name))
        return BLOCKED;
    if (!read_journal()) {
        if (report)
            err_format("letmeout: %s is kept: no journal says which file it is\n", backup_name);
        return BLOCKED;
    }
    if (exists(journal_entry)) {
        if (os_delete(backup_name) != OS_OK) {
            if (report)
                err_format("letmeout: the old %s is left as %s\n", journal_entry, backup_name);
            return BLOCKED;
        }
    } else if (!absent(journal_entry) || os_rename(backup_name, journal_entry) != OS_OK) {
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
    return entry_names_equal(candidate, own_path);
}

// The file being staged, shared with the inflater's read and write
// functions.
struct staging {
    os_file out;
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
    if (os_write(st.out, data, size, &done) != OS_OK || done != size) {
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

// Writes E's data into the temporary file and checks it. Returns 0 or the
// reason for a failure; the temporary file is gone after a failure.
const char *stage(const entry &e)
{
    if (os_create(temporary_name, &st.out) != OS_OK)
        return "cannot create a temporary file";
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
    if (os_close(st.out) != OS_OK && st.failure == 0)
        st.failure = "cannot be written (disk full?)";
    if (st.failure == 0 && st.crc != e.crc)
        st.failure = "is damaged in the package (CRC mismatch)";
    if (st.failure != 0)
        os_delete(temporary_name);
    return st.failure;
}

// Unpacks one entry that passed the survey. Returns true when the file is
// in place under its name.
bool unpack(entry &e, bool replace)
{
    const char *failure = 0;
    if (e.flags & FLAG_ENCRYPTED)
        failure = "is encrypted";
    else if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED)
        failure = "is compressed by a method this program does not know";
    else if (is_own_file(e.name))
        failure = "would replace the package itself";
    else if (check_entry_name(e.name, e.name_length) == ENTRY_NAME_STUB)
        failure = entry_name_fault_text(ENTRY_NAME_STUB);
    if (failure != 0) {
        err_format("letmeout: refused %s: it %s\n", e.name, failure);
        return false;
    }
    bool present = exists(e.name);
    if (present && !replace) {
        err_format("letmeout: kept %s: it exists already (-o replaces it)\n", e.name);
        return false;
    }
    // A temporary file left by an interrupted run goes first.
    if (exists(temporary_name) && os_delete(temporary_name) != OS_OK) {
        err_format("letmeout: cannot unpack %s: %s is in the way\n", e.name, temporary_name);
        return false;
    }
    failure = stage(e);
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

int unpack_all(bool replace)
{
    static entry e;
    bool all = true;
    uint32_t position = pkg.central;
    for (unsigned i = 0; i < pkg.entries; i++) {
        // The survey read all of this once already; only a package that
        // changes under us fails here.
        if (!read_central(position, e) || !read_local(e))
            return EXIT_SOME;
        if (!unpack(e, replace))
            all = false;
        position = e.next;
    }
    return all ? EXIT_ALL : EXIT_SOME;
}

bool is_switch(const char *arg, char letter)
{
    return (arg[0] == '-' || arg[0] == '/') && ascii_lower(arg[1]) == letter && arg[2] == '\0';
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    bool replace = false;
    for (int i = 1; i < argc; i++) {
        if (is_switch(argv[i], 'o')) {
            replace = true;
        } else if (is_switch(argv[i], '?') || text_equal(argv[i], "--help")) {
            out_text(help_text);
            exit_process(EXIT_ALL);
        } else {
            err_format("letmeout: unknown option %s (try /?)\n", argv[i]);
            exit_process(EXIT_NONE);
        }
    }
    // What a run cut short left is put right first, whatever this package
    // holds: a file it kept aside goes back even when nothing is unpacked.
    // A staged file is only ever a copy of data still in a package.
    settle(false);
    if (exists(temporary_name))
        os_delete(temporary_name);
    int status = EXIT_NONE;
    if (!text_copy(own_path, sizeof own_path, argv[0]) ||
        os_open_read(own_path, &pkg.file) != OS_OK) {
        err_format("letmeout: cannot open my own file %s\n", argv[0]);
    } else {
        if (os_seek(pkg.file, 0, OS_SEEK_END, &pkg.size) != OS_OK)
            damaged("it cannot be read");
        else if (find_end() && survey())
            status = unpack_all(replace);
        if (status == EXIT_NONE)
            err_text("letmeout: nothing unpacked\n");
        os_close(pkg.file);
    }
    // A file still kept aside is not in its place: that is not a success.
    if (settle(true) == MISPLACED && status == EXIT_ALL)
        status = EXIT_SOME;
    exit_process(status);
}
