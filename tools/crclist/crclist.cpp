// crclist: writes checksum list lines for verifile.
//
// CRCLIST [drive:][path]name ...
//
// One line per file on standard output: the checksum as four upper-case
// hexadecimal digits, a blank, the name as given, CR LF. The list is a DOS
// text file, so its line ends are CR LF on every platform.
//
// DOS has no shell globbing: a name whose last part holds * or ? is
// expanded here, in directory order, each match written as the pattern's
// directory part followed by the name found. A wildcard never picks up
// crcfile.crc: in "CRCLIST *.* > CRCFILE.CRC" the shell has created the
// (empty) list before crclist runs.
//
// Exit status 0, or 1 when a file could not be read, a name cannot stand in
// a list, a pattern matched nothing, the command line was empty or wrong, or
// standard output could not be written: a list cut short on a full disk
// would still pass verifile, checking fewer files, so it must not end as a
// success.
//
// Options are -- and --help, --version and /?, anywhere on the line; any
// other word that starts with - (or a / followed by one character, as DOS
// switches are written) is refused before anything is listed, so that a
// mistyped option is never listed as a file that cannot be opened. After
// "--" every word is a name.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "deskprep/version.h"
#include "platform/platform.h"
#include "verifier/crc.h"
#include "verifier/verifile.h"

namespace {

// A bad command line, as in every tool of the package.
enum { EXIT_USAGE = 2 };

const char help_text[] =
    "Writes the checksum list lines that verifile checks.\n"
    "\n"
    "CRCLIST [drive:][path]name ...\n"
    "\n"
    "Writes one line per file to standard output: the file's checksum as four\n"
    "hexadecimal digits, a blank and the name as given. Names may hold the\n"
    "wildcards * and ? in their last part; a wildcard never matches crcfile.crc\n"
    "itself, so that in the directory to be checked\n"
    "\n"
    "  CRCLIST *.* > CRCFILE.CRC\n"
    "\n"
    "makes its list. CRCLIST --version shows the version. Names after -- may\n"
    "start with -.\n"
    "\n"
    "Exit status: 0 every file listed, 1 a file could not be read or cannot\n"
    "stand in a list, a pattern matched nothing, or the list could not be\n"
    "written, 2 the command line is wrong.\n";

const char version_text[] = DESKPREP_VERSION_LINE("crclist");

const char usage_text[] = "Usage: CRCLIST [drive:][path]name ... (try --help)\n";

enum { PATH_SIZE = 128 };

unsigned char block[CRC_READ_SIZE];
os_find_data found;
char path[PATH_SIZE];
int status;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool has_wildcard(const char *name)
{
    for (; *name != '\0'; name++)
        if (*name == '*' || *name == '?')
            return true;
    return false;
}

void fail(const char *spec, const char *name)
{
    err_format(spec, name);
    status = 1;
}

// verifile takes the name as the list's next run of non-blank characters,
// into a 63-character field: any other name would be checked as a
// different file, or as none.
bool listable(const char *name)
{
    if (text_length(name) > LISTED_NAME_MAX) {
        fail("crclist: %s: name too long for a checksum list\n", name);
        return false;
    }
    for (const char *p = name; *p != '\0'; p++) {
        if (is_space(*p)) {
            fail("crclist: %s: name with a blank cannot stand in a checksum list\n", name);
            return false;
        }
    }
    return true;
}

void list_file(const char *name)
{
    if (out_failed() || !listable(name))
        return;
    os_file file;
    if (os_open_read(name, &file) != OS_OK) {
        fail("crclist: cannot open %s\n", name);
        return;
    }
    uint16_t crc;
    int error = crc_file(file, block, sizeof block, &crc);
    os_close(file);
    if (error != OS_OK) {
        fail("crclist: cannot read %s\n", name);
        return;
    }
    const char digits[] = "0123456789ABCDEF";
    char hex[6];
    for (int i = 0; i < 4; i++)
        hex[i] = digits[(crc >> (12 - 4 * i)) & 0xF];
    hex[4] = ' ';
    hex[5] = '\0';
    out_raw(hex);
    out_raw(name);
    out_raw("\r\n");
}

void list_pattern(const char *pattern)
{
    size_t cut = path_directory_length(pattern);
    if (cut >= sizeof path) {
        fail("crclist: %s: name too long\n", pattern);
        return;
    }
    bool matched = false;
    if (os_find_first(pattern, 0, &found) == OS_OK) {
        do {
            matched = true;
            if (text_equal_fold(found.name, "crcfile.crc"))
                continue;
            for (size_t i = 0; i < cut; i++)
                path[i] = pattern[i];
            path[cut] = '\0';
            if (!text_append(path, sizeof path, found.name)) {
                fail("crclist: %s: name too long\n", found.name);
                continue;
            }
            list_file(path);
        } while (os_find_next(&found) == OS_OK);
        os_find_close(&found);
    }
    if (!matched)
        fail("crclist: no file matches %s\n", pattern);
}

[[noreturn]] void finish()
{
    out_flush();
    if (out_failed()) {
        err_text("crclist: cannot write to standard output (disk full?)\n");
        status = 1;
    }
    exit_process(status);
}

bool is_option(const char *arg)
{
    return (arg[0] == '-' && arg[1] != '\0') || (arg[0] == '/' && arg[1] != '\0' && arg[2] == '\0');
}

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    int names = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (text_equal(arg, "--")) {
            names += argc - i - 1;
            break;
        }
        if (!is_option(arg)) {
            names++;
        } else if (text_equal(arg, "/?") || text_equal(arg, "--help")) {
            out_text(help_text);
            finish();
        } else if (text_equal(arg, "--version")) {
            out_text(version_text);
            finish();
        } else {
            err_format("crclist: unknown option %s (try --help)\n", arg);
            exit_process(EXIT_USAGE);
        }
    }
    if (names == 0) {
        err_text(usage_text);
        exit_process(EXIT_USAGE);
    }
    // Every option ended the run above: what is left are names, and the
    // first "--".
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options && text_equal(arg, "--"))
            options = false;
        else if (has_wildcard(arg))
            list_pattern(arg);
        else
            list_file(arg);
    }
    finish();
}
