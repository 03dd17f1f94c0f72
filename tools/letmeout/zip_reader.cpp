// The package stub's payload reader.
//
// The archive is read through its central directory, found by scanning back
// from the end of the file for the end record (common/zip.h). Offsets count
// from the start of the file (a package made by mkpackage) or, when the
// archive was simply appended, from the start of the archive: the end
// record's position tells which, as it does for other unzip programs.
//
// Before anything is written, the whole central directory is checked: an
// entry must be a plain DOS 8.3 file name, not a device, a directory or a
// symbolic link, and appear only once; every record must lie where the
// directory says.
//
// Files are stored (method 0) or deflated (method 8), whichever mkpackage
// found smaller; other methods are refused file by file.
//
// The DOS build is a tiny-model program: every buffer is static and small,
// the largest being deflate's 32 KB window, which the survey of the names
// borrows before anything is decoded.
#include "tools/letmeout/zip_reader.h"

#include "common/console.h"
#include "common/crc32.h"
#include "common/entry_name.h"
#include "common/file_read.h"
#include "common/text.h"
#include "common/zip.h"
#include "tools/letmeout/inflate.h"

package_file stub_package;

namespace {

// Holds the end of the file while the end record is looked for, then a
// block of the central directory (stub_package.directory), and while a file is
// inflated its compressed data. The host build reads PACKAGE_READ_BLOCKS
// kilobytes at a time: on Linux every read has a fixed cost of its own.
#ifndef PACKAGE_READ_BLOCKS
#define PACKAGE_READ_BLOCKS 1
#endif
unsigned char buffer[PACKAGE_READ_BLOCKS * 1024];

// The most entries an archive's end record can count.
enum { MAX_ENTRIES = 65535 };

// The survey's tables, in the inflater's window: no file is decoded until
// the survey is over.
const unsigned SURVEY_SLOTS = (INFLATE_WINDOW_SIZE - (MAX_ENTRIES + 8) / 8) / sizeof(uint64_t);
union workspace {
    // The inflater's window; for a stored file, the copy buffer.
    unsigned char window[INFLATE_WINDOW_SIZE];
    struct {
        // A bit for each entry: an earlier entry has its name.
        unsigned char repeated[(MAX_ENTRIES + 8) / 8];
        // A hash table of names as numbers (0: a free slot), scrambled.
        uint64_t names[SURVEY_SLOTS];
    } survey;
};
static_assert(sizeof(workspace) == INFLATE_WINDOW_SIZE, "the survey fits the window");

workspace work;
char shown[NAME_KEPT + 1];
// The archive's central directory, and the walk over it.
zip_directory &directory = stub_package.directory;

bool seek_to(uint32_t position)
{
    return file_seek_to(stub_package.file, position);
}

bool read_exact(void *dest, size_t size)
{
    return file_read_exact(stub_package.file, dest, size);
}

bool read_at(uint32_t position, void *dest, size_t size)
{
    return seek_to(position) && read_exact(dest, size);
}

// A name from the archive made safe to print: a hostile name could carry
// control characters for the terminal.
const char *printable(const package_entry &e)
{
    return text_printable(shown, sizeof shown, e.name, e.name_length);
}

void damaged(const char *what)
{
    err_format("letmeout: the package is damaged: %s\n", what);
}

const char no_archive[] =
    "letmeout: no archive at the end of this file (not a package, or cut short)\n";

// The record last read from the directory.
zip_central_record record;

// Reads the walk's next central directory entry into E, without its local
// header. False (with a message) when the entry does not fit the directory.
bool read_central(package_entry &e)
{
    switch (zip_walk_next(&directory, &record, e.name, NAME_KEPT)) {
    case ZIP_RECORD_OK:
        break;
    case ZIP_RECORD_NONE:
        damaged("the central directory is cut short or overwritten");
        return false;
    case ZIP_RECORD_CUT:
        damaged("the central directory is cut short");
        return false;
    case ZIP_RECORD_OUTSIDE:
        damaged("a file's data lies outside the archive");
        return false;
    default:  // the name cannot be read (the walk's callers keep to its count)
        damaged("the central directory cannot be read");
        return false;
    }
    const unsigned char *h = record.header;
    e.made_by = zip_get16(h + ZIP_CENTRAL_MADE_BY);
    e.flags = zip_get16(h + ZIP_CENTRAL_FLAGS);
    e.method = zip_get16(h + ZIP_CENTRAL_METHOD);
    e.time = zip_get16(h + ZIP_CENTRAL_TIME);
    e.date = zip_get16(h + ZIP_CENTRAL_DATE);
    e.crc = zip_get32(h + ZIP_CENTRAL_CRC);
    e.packed_size = zip_get32(h + ZIP_CENTRAL_PACKED_SIZE);
    e.size = zip_get32(h + ZIP_CENTRAL_FILE_SIZE);
    e.external = zip_get32(h + ZIP_CENTRAL_EXTERNAL);
    e.name_length = record.name_length;
    e.local = directory.end.base + record.local_offset;
    return true;
}

// Reads E's local header, which must agree with the central directory, and
// sets E.data. False (with a message) otherwise.
bool read_local(package_entry &e)
{
    unsigned char local[ZIP_LOCAL_SIZE];
    if (directory.end.central - e.local < ZIP_LOCAL_SIZE ||
        !read_at(e.local, local, ZIP_LOCAL_SIZE) || zip_get32(local) != ZIP_LOCAL_SIGNATURE) {
        damaged("a file's header is missing");
        return false;
    }
    unsigned name_length = zip_get16(local + ZIP_LOCAL_NAME_LENGTH);
    uint32_t extra_length = zip_get16(local + ZIP_LOCAL_EXTRA_LENGTH);
    if (name_length != e.name_length || zip_get16(local + ZIP_LOCAL_METHOD) != e.method) {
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
    if (directory.end.central - e.local < header_length ||
        directory.end.central - e.local - header_length < e.packed_size) {
        damaged("a file's data runs past the end of the archive");
        return false;
    }
    e.data = e.local + header_length;
    return true;
}

// What, apart from its name, makes an entry something other than a plain
// file: a symbolic link or device (by its Unix mode), a directory or a
// volume label (by its DOS attributes). Returns 0 for a plain file.
const char *not_a_file(const package_entry &e)
{
    if ((e.made_by >> 8) == ZIP_HOST_UNIX) {
        uint32_t type = (e.external >> 16) & ZIP_UNIX_TYPE_MASK;
        if (type == ZIP_UNIX_LINK)
            return "is a symbolic link";
        if (type != 0 && type != ZIP_UNIX_REGULAR)
            return "is not a plain file";
    }
    if (e.external & ZIP_DOS_DIRECTORY)
        return "is a directory";
    if (e.external & ZIP_DOS_VOLUME_LABEL)
        return "is a volume label";
    return nullptr;
}

// --- Names that appear more than once --------------------------------------
//
// A directory may hold 65,535 entries, far more names than the tiny model
// has room for. So the names, as numbers, are scrambled one to one (two
// names are one only when their scrambled numbers are) and taken in
// ranges of those: each pass over the directory puts the names of one
// range into a hash table, where a name found already marks its entry.
// A range is sized from the number of entries for the table to take; one
// that holds more names than it takes (a package made for that) is
// narrowed and read again, down to a single number if need be, which no
// table can overflow. Nothing is guessed: a name is marked only when an
// earlier entry has the same name.

// An entry name is NAME.EXT of at most 8 and 3 characters, of the 52 that
// the rule of entry names allows (letters in one case). Each is a digit of
// base 53, 0 standing for a character that is not there, so every such
// name is a number of 11 digits, below 2 to the power of 64, and names
// that DOS takes for one are the same number.
//
// Each character an entry name may hold, as its digit: 1 for the first,
// and on; 0 for one no name holds.
enum { NAME_BASE = 53 };
unsigned char name_digits[256];
unsigned name_digit_count;

// Sets up name_digits by asking the rule about every one-character name.
// False when the rule allows more characters than NAME_BASE has digits.
bool count_name_digits()
{
    if (name_digit_count == 0) {
        for (unsigned c = 1; c < 256; c++) {
            char name = ascii_lower(static_cast<char>(c));
            unsigned char &digit = name_digits[static_cast<unsigned char>(name)];
            if (digit == 0 && check_entry_name(&name, 1) == ENTRY_NAME_OK)
                digit = static_cast<unsigned char>(++name_digit_count);
            name_digits[c] = digit;
        }
    }
    return name_digit_count < NAME_BASE;
}

// The number of NAME (NUL-terminated) in base NAME_BASE, eight digits for
// the name and three for the extension; 0 when it is not of that form.
uint64_t name_number(const char *name)
{
    uint64_t number = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    for (unsigned width = 8;; width = 3) {
        unsigned n = 0;
        for (; n < width && name_digits[*p] != 0; n++)
            number = number * NAME_BASE + name_digits[*p++];
        if (n == 0)
            return 0;
        for (; n < width; n++)
            number *= NAME_BASE;
        if (width == 3)
            return *p == '\0' ? number : 0;
        if (*p == '\0')
            return number * (NAME_BASE * NAME_BASE * NAME_BASE);
        if (*p++ != '.')
            return 0;
    }
}

// One to one: a multiplication by an odd number, then the high half
// folded into the low one.
uint64_t scrambled(uint64_t number)
{
    uint64_t m = number * 0x9E3779B97F4A7C15u;
    return m ^ (m >> 32);
}

void mark_repeated(unsigned i)
{
    work.survey.repeated[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
}

bool is_repeated(unsigned i)
{
    return (work.survey.repeated[i >> 3] >> (i & 7)) & 1;
}

// At three quarters full, a lookup in the table takes a few slots.
const unsigned SURVEY_TAKES = SURVEY_SLOTS / 4 * 3;

// One pass over the directory for the names whose scrambled numbers lie in
// LOW..HIGH. False when they are more than the table takes; the entries
// marked so far are marked rightly all the same.
bool mark_range(uint64_t low, uint64_t high)
{
    uint64_t *names = work.survey.names;
    for (unsigned s = 0; s < SURVEY_SLOTS; s++)
        names[s] = 0;
    unsigned taken = 0;
    // Longer than any entry name, to tell one that is.
    char name[8 + 1 + 3 + 2];
    zip_walk_start(&directory);
    // The survey stops at a damaged record: what comes after it is never
    // looked at.
    for (unsigned i = 0; zip_walk_next(&directory, &record, name, sizeof name - 1) == ZIP_RECORD_OK;
         i++) {
        uint64_t number = name_number(name);
        if (number == 0)
            continue;
        uint64_t m = scrambled(number);
        if (m < low || m > high)
            continue;
        uint32_t s = static_cast<uint32_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(m)) * SURVEY_SLOTS) >> 32);
        while (names[s] != 0 && names[s] != m)
            s = s + 1 == SURVEY_SLOTS ? 0 : s + 1;
        if (names[s] == m) {
            mark_repeated(i);
        } else if (taken == SURVEY_TAKES) {
            return false;
        } else {
            names[s] = m;
            taken++;
        }
    }
    return true;
}

// The names in the table that a range from LOW of WIDTH would hold.
unsigned names_within(uint64_t low, uint64_t width)
{
    unsigned n = 0;
    for (unsigned s = 0; s < SURVEY_SLOTS; s++)
        if (work.survey.names[s] != 0 && work.survey.names[s] - low <= width)
            n++;
    return n;
}

// Marks every entry whose name an earlier entry has.
void mark_repeated_names()
{
    for (unsigned char &bits : work.survey.repeated)
        bits = 0;
    // Ranges of an equal share of the numbers, each expected to hold
    // seven eighths of what the table takes.
    uint32_t parts = directory.end.entries / (SURVEY_TAKES / 8 * 7) + 1;
    const uint64_t share = static_cast<uint64_t>(0xFFFFFFFFu / parts) << 32 | 0xFFFFFFFFu;
    const uint64_t last = ~uint64_t{0};
    uint64_t low = 0;
    uint64_t width = share;
    for (;;) {
        uint64_t high = last - low < width ? last : low + width;
        if (mark_range(low, high)) {
            if (high == last)
                return;
            low = high + 1;
            width = share;
        } else {
            // Narrowed until the names seen so far fill half the table.
            while (width > 0 && names_within(low, width) > SURVEY_TAKES / 2)
                width /= 2;
        }
    }
}

// The entry being decoded, shared with the inflater's read and write
// functions.
struct decoding {
    os_file out;
    bool writing;     // false: the data is only checked
    uint32_t unread;  // compressed bytes not yet read from the package
    uint32_t room;    // bytes the file may still grow by, as its size says
    uint32_t crc;
    const char *failure;
};

decoding st;

const char read_failure[] = "cannot be read from the package";

size_t read_packed(void *, const unsigned char **data)
{
    size_t n = st.unread < sizeof buffer ? st.unread : sizeof buffer;
    size_t done = 0;
    if (n > 0 && (os_read(stub_package.file, buffer, n, &done) != OS_OK || done == 0)) {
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

void copy_stored(const package_entry &e)
{
    uint32_t remaining = e.size;
    while (remaining > 0) {
        size_t n = remaining < sizeof work.window ? remaining : sizeof work.window;
        if (!read_exact(work.window, n)) {
            st.failure = read_failure;
            return;
        }
        if (!write_out(nullptr, work.window, n))
            return;
        remaining -= static_cast<uint32_t>(n);
    }
}

void inflate_entry()
{
    const inflate_io io = {read_packed, write_out, nullptr};
    inflate_result result = inflate_data(io, work.window);
    if (st.failure != nullptr)
        return;
    if (result == INFLATE_SHORT)
        st.failure = "is damaged in the package (its compressed data ends early)";
    else if (result != INFLATE_OK)
        st.failure = "is damaged in the package (not valid deflate data)";
    else if (st.room != 0)
        st.failure = "is damaged in the package (less data than its size says)";
}

// Whether a stamp is a date and time at all, which DOS would show.
bool dated(const package_entry &e)
{
    unsigned month = (e.date >> 5) & 0x0F;
    return month >= 1 && month <= 12 && (e.date & 0x1F) != 0 && (e.time >> 11) < 24 &&
           ((e.time >> 5) & 0x3F) < 60 && (e.time & 0x1F) < 30;
}

}  // namespace

bool package_find_archive()
{
    if (os_seek(stub_package.file, 0, OS_SEEK_END, &stub_package.size) != OS_OK) {
        damaged("it cannot be read");
        return false;
    }
    switch (zip_directory_open(&directory, read_at, stub_package.size, buffer, sizeof buffer)) {
    case ZIP_END_FOUND:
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

bool package_next_entry(package_entry &e)
{
    return read_central(e) && read_local(e);
}

bool package_survey()
{
    static package_entry e;
    if (!count_name_digits()) {
        // 53 to the power of 11 is the largest that 64 bits hold.
        damaged("its names cannot be checked");
        return false;
    }
    mark_repeated_names();
    bool safe = true;
    zip_walk_start(&directory);
    for (unsigned i = 0; i < directory.end.entries; i++) {
        if (!package_next_entry(e))
            return false;
        if (e.method == ZIP_METHOD_STORED && e.packed_size != e.size) {
            damaged("a stored file's two sizes differ");
            return false;
        }
        const char *reason = nullptr;
        entry_name_fault fault = e.name_length > NAME_KEPT
                                     ? ENTRY_NAME_NOT_8_3
                                     : check_entry_name(e.name, e.name_length);
        // The stub's own name spoils only its own entry (in unpack): the
        // other files are still good.
        if (fault != ENTRY_NAME_OK && fault != ENTRY_NAME_STUB)
            reason = entry_name_fault_text(fault);
        else
            reason = not_a_file(e);
        if (reason == nullptr && is_repeated(i))
            reason = "appears more than once";
        if (reason != nullptr) {
            err_format("letmeout: refused %s: it %s\n", printable(e), reason);
            safe = false;
        }
    }
    if (zip_walk_next(&directory, &record, e.name, 0) != ZIP_RECORD_END) {
        damaged("the central directory holds more than its entries");
        return false;
    }
    return safe;
}

const char *package_undecodable(const package_entry &e)
{
    if (e.flags & ZIP_FLAG_ENCRYPTED)
        return "is encrypted";
    if (e.method != ZIP_METHOD_STORED && e.method != ZIP_METHOD_DEFLATED)
        return "is compressed by a method this program does not know";
    return nullptr;
}

const char *package_extract(const package_entry &e, const char *into)
{
    if (into != nullptr && os_create(into, &st.out) != OS_OK)
        return "cannot create a temporary file";
    st.writing = into != nullptr;
    st.unread = e.packed_size;
    st.room = e.size;
    st.crc = 0;
    st.failure = nullptr;
    // The compressed data goes through the block the directory was read in.
    zip_directory_forget(&directory);
    if (!seek_to(e.data))
        st.failure = read_failure;
    else if (e.method == ZIP_METHOD_STORED)
        copy_stored(e);
    else
        inflate_entry();
    if (into != nullptr) {
        if (st.failure == nullptr && dated(e) && os_set_file_time(st.out, e.date, e.time) != OS_OK)
            st.failure = "cannot be given its date and time";
        if (os_close(st.out) != OS_OK && st.failure == nullptr)
            st.failure = "cannot be written (disk full?)";
    }
    if (st.failure == nullptr && st.crc != e.crc)
        st.failure = "is damaged in the package (CRC mismatch)";
    if (into != nullptr && st.failure != nullptr)
        os_delete(into);
    return st.failure;
}
