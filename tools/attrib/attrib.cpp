// attrib: shows or changes the read-only and hidden attributes of files.
//
// ATTRIB [+R | -R] [+H | -H] [[drive:][path]name ...]
//
// The last component of each name may hold the wildcards * and ?. Hidden
// and system files are found too, directories never. Without a switch each
// matching file is listed with its attributes (A archive, S system, H
// hidden, R read-only) and its full name; without a name, every file of the
// current directory is listed. Switches apply to every name given, wherever
// they stand on the line, as with the DOS tool; when a switch is repeated
// the last one counts.
//
// Exit status 0, or 1 when a name matched no file, an attribute could not
// be changed, or standard output could not be written (a listing cut short
// on a full disk); 2 when the command line was wrong.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "deskprep/version.h"
#include "platform/platform.h"

namespace {

// A bad command line, as in every tool of the package.
enum { EXIT_USAGE = 2 };

const char help_text[] =
    "Shows or changes the read-only and hidden attributes of files.\n"
    "\n"
    "ATTRIB [+R | -R] [+H | -H] [[drive:][path]name ...]\n"
    "\n"
    "  +  Sets an attribute.\n"
    "  -  Clears an attribute.\n"
    "  R  Read-only file attribute.\n"
    "  H  Hidden file attribute.\n"
    "\n"
    "Names may hold the wildcards * and ? in their last part. Without a switch,\n"
    "the matching files are listed with their attributes; without a name, all\n"
    "files in the current directory.\n"
    "\n"
    "ATTRIB --version shows the version.\n"
    "\n"
    "Exit status: 0 done, 1 a name matched no file or an attribute could not\n"
    "be changed, 2 the command line is wrong.\n";

enum { KEPT_BITS = OS_ATTR_READ_ONLY | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_ARCHIVE };

enum { PATH_SIZE = 128 };

unsigned to_set;
unsigned to_clear;
os_find_data found;
char directory[PATH_SIZE];       // the name's directory part, as written
char full_directory[PATH_SIZE];  // the same, as a full path for listing
char name[PATH_SIZE];

// Reads "+R", "-h" and the like into the masks. False when ARG is no
// switch this tool knows.
bool read_switch(const char *arg)
{
    if ((arg[0] != '+' && arg[0] != '-') || arg[1] == '\0' || arg[2] != '\0')
        return false;
    unsigned bit;
    switch (ascii_lower(arg[1])) {
    case 'r':
        bit = OS_ATTR_READ_ONLY;
        break;
    case 'h':
        bit = OS_ATTR_HIDDEN;
        break;
    default:
        return false;
    }
    if (arg[0] == '+') {
        to_set |= bit;
        to_clear &= ~bit;
    } else {
        to_clear |= bit;
        to_set &= ~bit;
    }
    return true;
}

// Splits PATTERN after its drive and last separator: DIRECTORY gets that
// part as written, ready for a file name to be appended.
bool split_directory(const char *pattern)
{
    size_t cut = path_directory_length(pattern);
    if (cut >= sizeof directory)
        return false;
    for (size_t i = 0; i < cut; i++)
        directory[i] = pattern[i];
    directory[cut] = '\0';
    return true;
}

// Makes FULL_DIRECTORY the full form of DIRECTORY ("C:\WORK\"): drive
// letter, the drive's current directory for a relative path, "." and ".."
// resolved as DOS does (".." at the root stays there).
bool resolve_directory()
{
    const char *rest = directory;
    int drive = os_get_drive();
    if (path_has_drive(directory)) {
        drive = path_drive(directory);
        rest = directory + 2;
    }
    char current[PATH_SIZE];
    if (drive < 0 || drive >= 26)
        return false;
    if (path_is_separator(rest[0])) {
        current[0] = '\0';
    } else if (os_get_current_dir(drive, current, sizeof current) != OS_OK ||
               !text_append(current, sizeof current, "\\") ||
               !text_append(current, sizeof current, rest)) {
        return false;
    }
    const char *source = path_is_separator(rest[0]) ? rest : current;
    full_directory[0] = static_cast<char>('A' + drive);
    full_directory[1] = ':';
    full_directory[2] = '\\';
    size_t length = 3;
    while (*source != '\0') {
        while (path_is_separator(*source))
            source++;
        const char *start = source;
        while (*source != '\0' && !path_is_separator(*source))
            source++;
        size_t n = static_cast<size_t>(source - start);
        if (n == 0 || (n == 1 && start[0] == '.'))
            continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            if (length > 3) {
                length--;  // the separator after the last component
                while (length > 3 && full_directory[length - 1] != '\\')
                    length--;
            }
            continue;
        }
        if (length + n + 2 > sizeof full_directory)
            return false;
        for (size_t i = 0; i < n; i++)
            full_directory[length++] = start[i];
        full_directory[length++] = '\\';
    }
    full_directory[length] = '\0';
    return true;
}

void list(const os_find_data &file)
{
    unsigned a = file.attributes;
    out_format("%c  %c%c%c     %s%s\n", (a & OS_ATTR_ARCHIVE) ? 'A' : ' ',
               (a & OS_ATTR_SYSTEM) ? 'S' : ' ', (a & OS_ATTR_HIDDEN) ? 'H' : ' ',
               (a & OS_ATTR_READ_ONLY) ? 'R' : ' ', full_directory, file.name);
}

// Applies the switches (or lists) for one name. Returns false when it
// matched nothing or a change failed.
bool process(const char *pattern, bool listing)
{
    if (!split_directory(pattern) || (listing && !resolve_directory())) {
        err_format("Invalid path - %s\n", pattern);
        return false;
    }
    int status = os_find_first(pattern, OS_ATTR_HIDDEN | OS_ATTR_SYSTEM, &found);
    bool any = false;
    bool ok = true;
    for (; status == OS_OK; status = os_find_next(&found)) {
        if (found.attributes & OS_ATTR_DIRECTORY)
            continue;
        any = true;
        if (listing) {
            list(found);
            continue;
        }
        unsigned old_bits = found.attributes & KEPT_BITS;
        unsigned new_bits = (old_bits & ~to_clear) | to_set;
        if (new_bits == old_bits)
            continue;
        if (!text_copy(name, sizeof name, directory) ||
            !text_append(name, sizeof name, found.name) ||
            os_set_attributes(name, new_bits) != OS_OK) {
            err_format("Cannot change the attributes of %s%s\n", directory, found.name);
            ok = false;
        }
    }
    os_find_close(&found);
    if (!any) {
        if (status == OS_PATH_NOT_FOUND)
            err_format("Path not found - %s\n", pattern);
        else
            err_format("File not found - %s\n", pattern);
        return false;
    }
    return ok;
}

// Ends the run with STATUS, or with 1 when what was written to standard
// output did not all get there.
[[noreturn]] void finish(int status)
{
    out_flush();
    if (out_failed()) {
        err_text("attrib: cannot write to standard output (disk full?)\n");
        status = 1;
    }
    exit_process(status);
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    int names = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (text_equal(arg, "/?") || text_equal(arg, "--help")) {
            out_text(help_text);
            finish(0);
        }
        if (text_equal(arg, "--version")) {
            out_text(DESKPREP_VERSION_LINE("attrib"));
            finish(0);
        }
        if (arg[0] == '+' || arg[0] == '-' || arg[0] == '/') {
            if (!read_switch(arg)) {
                err_format("Invalid switch - %s\n", arg);
                exit_process(EXIT_USAGE);
            }
        } else {
            names++;
        }
    }
    bool listing = to_set == 0 && to_clear == 0;
    bool ok = true;
    if (names == 0) {
        if (!listing) {
            err_text("Required parameter missing\n");
            exit_process(EXIT_USAGE);
        }
        ok = process("*.*", true);
    }
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '+' && arg[0] != '-' && arg[0] != '/')
            ok = process(arg, listing) && ok;
    }
    finish(ok ? 0 : 1);
}
