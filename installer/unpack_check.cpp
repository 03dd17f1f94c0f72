// Whether the package really unpacked. Its stub runs through the command
// interpreter, which does not pass on how it ended (and nothing runs at all
// without COMSPEC), so the program directory itself is read: every file that
// the archive's central directory lists must be there as a plain file of
// the size and CRC-32 the directory gives. Without this, the start-up and
// product file steps would delete an earlier install's product files in
// favour of files that never arrived.
//
// The archive is the program directory's copy, the one that was unpacked,
// found as the stub finds it (common/zip.h). Archives on several disks and
// ZIP64 archives are not packages.
#include "common/console.h"
#include "common/entry_name.h"
#include "common/file_read.h"
#include "common/text.h"
#include "common/zip.h"
#include "installer/installer.h"
#include "platform/platform.h"

namespace {

const char PACKAGE_UNREADABLE[] = "The package cannot be read: %s is damaged.";
const char FILE_NOT_UNPACKED[] = "The package did not unpack: %s is missing or damaged.";

enum { BLOCK_SIZE = 1024 };
enum { DOS_NAME_MAX = 12 };  // NAME.EXT
enum { DOS_VOLUME_LABEL = 0x08 };

struct entry {
    char name[DOS_NAME_MAX + 1];  // its start, NUL-terminated: room for any DOS name
    unsigned name_length;         // in the archive
    uint32_t crc;
    uint32_t size;
};

// Static rather than on the stack: the DOS build's stack is small. The
// block holds the end of the archive while its end record is looked for,
// then a block of its central directory.
unsigned char block[BLOCK_SIZE];
zip_central_record record;
os_file package;
zip_directory directory;
entry file_entry;
char path[PATH_SIZE];
char shown[DOS_NAME_MAX + 1];

bool read_package_at(uint32_t position, void *dest, size_t size)
{
    return file_read_at(package, position, dest, size);
}

bool find_end_record()
{
    uint32_t size;
    return os_seek(package, 0, OS_SEEK_END, &size) == OS_OK &&
           zip_directory_open(&directory, read_package_at, size, block, sizeof block) ==
               ZIP_END_FOUND;
}

// The next central directory record: ZIP_RECORD_OK, ZIP_RECORD_END after
// the last, and otherwise broken: a record cannot be read, is none, runs
// past the directory or places its data outside the archive, or the
// directory holds more than its entries.
zip_record_result next_entry(entry *e)
{
    // A longer name is no DOS name: its start is enough to tell.
    zip_record_result r = zip_walk_next(&directory, &record, e->name, DOS_NAME_MAX);
    if (r != ZIP_RECORD_OK)
        return r;
    e->crc = zip_get32(record.header + ZIP_CENTRAL_CRC);
    e->size = zip_get32(record.header + ZIP_CENTRAL_FILE_SIZE);
    e->name_length = record.name_length;
    return ZIP_RECORD_OK;
}

// A file of the program directory itself, by the rule the stub holds
// every entry to before it unpacks any.
bool plain_dos_name(const entry &e)
{
    return e.name_length <= DOS_NAME_MAX &&
           check_entry_name(e.name, e.name_length) == ENTRY_NAME_OK;
}

// The whole central directory read, and every name a DOS name.
bool directory_is_whole()
{
    if (!find_end_record())
        return false;
    zip_walk_start(&directory);
    zip_record_result r;
    while ((r = next_entry(&file_entry)) == ZIP_RECORD_OK)
        if (!plain_dos_name(file_entry))
            return false;
    return r == ZIP_RECORD_END;
}

// Whether the file NAME is a plain file with E's size and CRC-32.
bool holds(const char *name, const entry &e)
{
    unsigned attributes;
    file_fingerprint print;
    return os_get_attributes(name, &attributes) == OS_OK &&
           (attributes & (OS_ATTR_DIRECTORY | DOS_VOLUME_LABEL)) == 0 &&
           fingerprint_file(name, &print) && print.size == e.size && print.crc == e.crc;
}

// TEXT as a name to print: the installer's own name comes from the command
// line, and a control character in it would reach the terminal.
const char *printable(const char *text)
{
    return text_printable(shown, sizeof shown, text, text_length(text));
}

[[noreturn]] void refuse(const char *why, const char *name)
{
    os_close(package);
    install_refuse(7, why, printable(name));
}

char archive_name[NAME_SIZE + 2];
char preview_path[PATH_SIZE];

// Opens the program directory's archive (in a preview, the one it would
// be) and reads its directory through, or ends the run.
void open_package()
{
    text_copy(archive_name, sizeof archive_name, state.self_name);
    text_append(archive_name, sizeof archive_name, ".z");
    if (preview_path[0] != '\0')
        text_copy(path, sizeof path, preview_path);
    else
        build_name(path, state.program_dir, state.self_name, ".z");
    if (os_open_read(path, &package) != OS_OK) {
        install_refuse(7, PACKAGE_UNREADABLE, printable(archive_name));
    }
    if (!directory_is_whole())
        refuse(PACKAGE_UNREADABLE, archive_name);
}

}  // namespace

void check_package_spares_backups()
{
    open_package();
    zip_walk_start(&directory);
    while (next_entry(&file_entry) == ZIP_RECORD_OK) {
        static const char *const backups[] = {"config.old", "autoexec.old"};
        for (const char *backup : backups) {
            unsigned attributes;
            build_name(path, state.program_dir, backup);
            if (text_equal_fold(file_entry.name, backup) &&
                os_get_attributes(path, &attributes) == OS_OK)
                refuse("The package would replace %s, the backup of a start-up file.", backup);
        }
    }
    os_close(package);
}

void check_unpacked_package()
{
    open_package();
    zip_walk_start(&directory);
    zip_record_result r;
    while ((r = next_entry(&file_entry)) == ZIP_RECORD_OK) {
        build_name(path, state.program_dir, file_entry.name);
        if (!holds(path, file_entry))
            refuse(FILE_NOT_UNPACKED, file_entry.name);
    }
    // Read whole once already; a second reading can still fail.
    if (r != ZIP_RECORD_END)
        refuse(PACKAGE_UNREADABLE, archive_name);
    os_close(package);
}

void preview_package_at(const char *name)
{
    text_copy(preview_path, sizeof preview_path, name);
    open_package();
    os_close(package);
}

bool package_entry(const char *name, file_fingerprint *print)
{
    open_package();
    zip_walk_start(&directory);
    bool found = false;
    while (!found && next_entry(&file_entry) == ZIP_RECORD_OK) {
        found = text_equal_fold(file_entry.name, name);
        *print = {file_entry.crc, file_entry.size};
    }
    os_close(package);
    return found;
}

void each_package_file(void (*each)(const char *name))
{
    open_package();
    zip_walk_start(&directory);
    while (next_entry(&file_entry) == ZIP_RECORD_OK)
        each(file_entry.name);
    os_close(package);
}
