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
// the largest being deflate's 32 KB window.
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

unsigned char buffer[1024];
// The inflater's window; for a stored file, the copy buffer.
unsigned char inflate_window[INFLATE_WINDOW_SIZE];
unsigned char header[ZIP_CENTRAL_SIZE];
char shown[NAME_KEPT + 1];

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

void damaged(const char *what)
{
    err_format("letmeout: the package is damaged: %s\n", what);
}

const char no_archive[] =
    "letmeout: no archive at the end of this file (not a package, or cut short)\n";

// Reads the central directory entry at POSITION into E, without its local
// header. False (with a message) when the entry does not fit the directory.
bool read_central(uint32_t position, package_entry &e)
{
    if (stub_package.central_end - position < ZIP_CENTRAL_SIZE ||
        !read_at(position, header, ZIP_CENTRAL_SIZE) ||
        zip_get32(header) != ZIP_CENTRAL_SIGNATURE) {
        damaged("the central directory is cut short or overwritten");
        return false;
    }
    e.made_by = zip_get16(header + ZIP_CENTRAL_MADE_BY);
    e.flags = zip_get16(header + ZIP_CENTRAL_FLAGS);
    e.method = zip_get16(header + ZIP_CENTRAL_METHOD);
    e.time = zip_get16(header + ZIP_CENTRAL_TIME);
    e.date = zip_get16(header + ZIP_CENTRAL_DATE);
    e.crc = zip_get32(header + ZIP_CENTRAL_CRC);
    e.packed_size = zip_get32(header + ZIP_CENTRAL_PACKED_SIZE);
    e.size = zip_get32(header + ZIP_CENTRAL_FILE_SIZE);
    e.name_length = zip_get16(header + ZIP_CENTRAL_NAME_LENGTH);
    uint32_t extra_length = zip_get16(header + ZIP_CENTRAL_EXTRA_LENGTH);
    uint32_t comment_length = zip_get16(header + ZIP_CENTRAL_COMMENT_LENGTH);
    e.external = zip_get32(header + ZIP_CENTRAL_EXTERNAL);
    uint32_t local_offset = zip_get32(header + ZIP_CENTRAL_LOCAL_OFFSET);
    uint32_t length = ZIP_CENTRAL_SIZE + e.name_length + extra_length + comment_length;
    if (stub_package.central_end - position < length) {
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
    if (local_offset > stub_package.central - stub_package.base) {
        damaged("a file's data lies outside the archive");
        return false;
    }
    e.local = stub_package.base + local_offset;
    return true;
}

// Reads E's local header, which must agree with the central directory, and
// sets E.data. False (with a message) otherwise.
bool read_local(package_entry &e)
{
    unsigned char local[ZIP_LOCAL_SIZE];
    if (stub_package.central - e.local < ZIP_LOCAL_SIZE ||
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
    if (stub_package.central - e.local < header_length ||
        stub_package.central - e.local - header_length < e.packed_size) {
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
        size_t n = remaining < sizeof inflate_window ? remaining : sizeof inflate_window;
        if (!read_exact(inflate_window, n)) {
            st.failure = read_failure;
            return;
        }
        if (!write_out(nullptr, inflate_window, n))
            return;
        remaining -= static_cast<uint32_t>(n);
    }
}

void inflate_entry()
{
    const inflate_io io = {read_packed, write_out, nullptr};
    inflate_result result = inflate_data(io, inflate_window);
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
    zip_end end;
    switch (zip_find_end(read_at, stub_package.size, buffer, sizeof buffer, &end)) {
    case ZIP_END_FOUND:
        stub_package.base = end.base;
        stub_package.central = end.central;
        stub_package.central_end = end.central_end;
        stub_package.entries = end.entries;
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

bool package_read_entry(uint32_t position, package_entry &e)
{
    return read_central(position, e) && read_local(e);
}

bool package_survey()
{
    static package_entry e;
    static package_entry earlier;
    bool safe = true;
    uint32_t position = stub_package.central;
    for (unsigned i = 0; i < stub_package.entries; i++) {
        if (!package_read_entry(position, e))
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
        if (reason == nullptr) {
            uint32_t other = stub_package.central;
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
        if (reason != nullptr) {
            err_format("letmeout: refused %s: it %s\n", printable(e), reason);
            safe = false;
        }
        position = e.next;
    }
    if (position != stub_package.central_end) {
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
