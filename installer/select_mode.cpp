// Mode selection: which product, in which mode, into which two directories.
//
// Update runs name their keyword and both directories on the command line
// and ask nothing; interactive runs are chosen by the installer's own file
// name and ask for the directories. Either way the directories are then
// brought to one form, so that every later step can append file names.
#include "common/console.h"
#include "common/path.h"
#include "common/text.h"
#include "common/text_file.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

InstallState state;

const char PROGRAM_DIR_AT_ROOT[] = "The program directory cannot be the root of a drive.";

namespace {

// A DOS command line holds at most 126 characters, so any argument fits.
enum { KEYWORD_SIZE = 128 };
// Up to 12 characters (self_name + ".exe") are appended to the program
// directory and 10 ("lumarc.ssf") to the show directory, within PATH_SIZE - 1.
// A directory is made from its directory part, which keeps 65 characters
// after the drive: a show directory of 69 would be made one letter short.
enum { PROGRAM_DIR_MAX = 67, SHOW_DIR_MAX = 68 };

const char DEFAULT_SHOW_DIR[] = "c:\\shows";

// The answers to the two questions, from standard input; an interactive
// run attaches it before the first.
text_reader answers;

// Refusals of directories the later steps could not use, before anything on
// disk is touched.
[[noreturn]] void refuse_program_dir(const char *why)
{
    install_refuse(4, why);
}

[[noreturn]] void refuse_show_dir(const char *why)
{
    install_refuse(5, why);
}

const char PROGRAM_DIR_TOO_LONG[] = "The program directory name is too long.";
const char SHOW_DIR_TOO_LONG[] = "The show directory name is too long.";

// Copies a directory argument into its field; false when it does not fit
// with the backslash that normalisation may append.
bool store_dir(char *field, const char *text)
{
    size_t n = text_length(text);
    if (n >= PATH_SIZE || (n == PATH_SIZE - 1 && text[n - 1] != '\\'))
        return false;
    text_copy(field, PATH_SIZE, text);
    return true;
}

// Reads one answer line into FIELD, or the default when it is empty. The
// rest of an overlong line is read and dropped with it.
bool read_answer(char *field, const char *default_dir)
{
    out_text("> ");
    out_flush();
    char answer[PATH_SIZE];
    text_line_status status = text_read_line(&answers, answer, sizeof answer);
    if (os_is_console(OS_STDIN))
        out_line_ended();
    if (status == TEXT_LINE_LONG)
        return false;
    if (status == TEXT_END)
        answer[0] = '\0';
    return store_dir(field, answer[0] == '\0' ? default_dir : answer);
}

// Makes a directory that is not a full path full: the current drive goes in
// front of one without a drive letter, and that drive's current directory
// in front of one that does not start at the root. Blanks before a relative
// directory go; a full path keeps them as typed. The names built later from
// the directory then denote the same files as the bare names inside it,
// and the loader batch file can be run from anywhere. An empty directory
// and one whose drive's current directory cannot be read stay as they are.
bool complete_dir(char *field)
{
    const char *p = field;
    while (*p == ' ')
        p++;
    if (*p == '\0')
        return true;
    bool has_drive = path_has_drive(p);
    const char *rest = has_drive ? p + 2 : p;
    if (has_drive && path_is_separator(*rest))
        return true;

    int drive = has_drive ? path_drive(p) : os_get_drive();
    if (drive < 0)
        return true;
    char completed[PATH_SIZE];
    completed[0] = static_cast<char>('a' + drive);
    completed[1] = ':';
    completed[2] = '\0';
    if (!path_is_separator(*rest)) {
        char current[PATH_SIZE];
        if (os_get_current_dir(drive, current, sizeof current) != OS_OK)
            return true;
        text_lower(current);
        if (!text_append(completed, sizeof completed, "\\") ||
            !text_append(completed, sizeof completed, current) ||
            (current[0] != '\0' && !text_append(completed, sizeof completed, "\\")))
            return false;
    }
    if (!text_append(completed, sizeof completed, rest))
        return false;
    return text_copy(field, PATH_SIZE, completed);
}

// Appends the trailing backslash a directory field must end with.
bool end_with_backslash(char *field)
{
    if (text_last(field) == '\\')
        return true;
    return text_append(field, PATH_SIZE, "\\");
}

// Whether DIR names the root of its drive however it is spelled: "." and
// empty components stay where they are, ".." goes up but never past the
// root, as DOS resolves them. A program directory at a drive root would let
// the start-up file clean-up delete that drive's own config.sys and
// autoexec.bat.
bool is_drive_root(const char *dir)
{
    while (*dir == ' ')
        dir++;
    if (path_has_drive(dir))
        dir += 2;
    int depth = 0;
    const char *component = dir;
    for (const char *p = dir;; p++) {
        if (*p != '\0' && !path_is_separator(*p))
            continue;
        size_t n = static_cast<size_t>(p - component);
        bool dot = n == 1 && component[0] == '.';
        bool dot_dot = n == 2 && component[0] == '.' && component[1] == '.';
        if (dot_dot && depth > 0)
            depth--;
        else if (n > 0 && !dot && !dot_dot)
            depth++;
        if (*p == '\0')
            return depth == 0;
        component = p + 1;
    }
}

// Whether DIR names a drive that is there. Without a drive letter it is on
// the current drive, which is. Selecting a drive that does not exist changes
// nothing on DOS, so a directory on one would be made on another drive.
bool on_existing_drive(const char *dir)
{
    while (*dir == ' ')
        dir++;
    if (!path_has_drive(dir))
        return true;
    char current[PATH_SIZE];
    int drive = path_drive(dir);
    return drive >= 0 && os_get_current_dir(drive, current, sizeof current) == OS_OK;
}

// Lower case, a full path, and the trailing backslash that the names built
// from the directory rely on.
void normalise_program_dir()
{
    text_lower(state.program_dir);
    if (!complete_dir(state.program_dir))
        refuse_program_dir(PROGRAM_DIR_TOO_LONG);
    text_copy(state.program_dir_bare, PATH_SIZE, state.program_dir);
    if (text_last(state.program_dir) == '\\')
        state.program_dir_bare[text_length(state.program_dir_bare) - 1] = '\0';
    else if (!end_with_backslash(state.program_dir))
        refuse_program_dir(PROGRAM_DIR_TOO_LONG);
    if (text_length(state.program_dir) > PROGRAM_DIR_MAX)
        refuse_program_dir(PROGRAM_DIR_TOO_LONG);
    if (!on_existing_drive(state.program_dir))
        refuse_program_dir("The program directory is on a drive that does not exist.");
    if (is_drive_root(state.program_dir))
        refuse_program_dir(PROGRAM_DIR_AT_ROOT);
}

// The program directory is checked first.
void normalise_dirs()
{
    normalise_program_dir();
    text_lower(state.show_dir);
    if (!complete_dir(state.show_dir) || !end_with_backslash(state.show_dir) ||
        text_length(state.show_dir) > SHOW_DIR_MAX)
        refuse_show_dir(SHOW_DIR_TOO_LONG);
    if (!on_existing_drive(state.show_dir))
        refuse_show_dir("The show directory is on a drive that does not exist.");
}

void take_product(const product &p)
{
    text_copy(state.program_name, sizeof state.program_name, p.program_name);
    state.product_type = p.product_type;
    state.force = p.force ? 1 : 0;
}

}  // namespace

void take_own_path(const char *path)
{
    path_parts own;
    split_path(path, &own);
    build_name(state.source_dir, own.drive, own.directory);
    text_lower(state.source_dir);
    int base = own.name_length;  // up to the last dot
    for (int i = 0; i < own.name_length; i++)
        if (own.name[i] == '.')
            base = i;
    if (base > NAME_SIZE - 1)
        base = NAME_SIZE - 1;
    for (int i = 0; i < base; i++)
        state.self_name[i] = ascii_lower(own.name[i]);
    state.self_name[base] = '\0';
}

void select_mode(int argc, char **argv)
{
    // One argument is never a keyword; neither is one too long to be one.
    char keyword[KEYWORD_SIZE];
    if (argc > 2 && text_copy(keyword, sizeof keyword, argv[1]))
        text_lower(keyword);
    else
        keyword[0] = '\0';
    take_own_path(argv[0]);
    state.force = 0;

    for (int i = 0; i < product_count; i++) {
        const product &p = products[i];
        if (!text_equal(keyword, p.keyword))
            continue;
        if (argc != 4)
            install_exit(2);
        if (!store_dir(state.program_dir, argv[2]))
            refuse_program_dir(PROGRAM_DIR_TOO_LONG);
        if (!store_dir(state.show_dir, argv[3]))
            refuse_show_dir(SHOW_DIR_TOO_LONG);
        take_product(p);
        normalise_dirs();
        return;
    }

    for (int i = 0; i < product_count; i++) {
        const product &p = products[i];
        if (p.interactive_name[0] == '\0' || !text_equal(state.self_name, p.interactive_name))
            continue;
        if (argc != 1)
            install_exit(2);
        text_attach(&answers, OS_STDIN);
        ask_program_dir(p.default_program_dir);
        ask_show_dir(DEFAULT_SHOW_DIR);
        take_product(p);
        normalise_dirs();
        return;
    }

    install_exit(3);
}

void take_program_dir(const char *text)
{
    if (!store_dir(state.program_dir, text))
        refuse_program_dir(PROGRAM_DIR_TOO_LONG);
    normalise_program_dir();
}

void ask_program_dir(const char *default_dir)
{
    out_text("\nPlease enter the full path of where to install the OLE.\n");
    out_format("The default directory is %s\n", default_dir);
    if (!read_answer(state.program_dir, default_dir))
        refuse_program_dir(PROGRAM_DIR_TOO_LONG);
}

void ask_show_dir(const char *default_dir)
{
    out_text("\nPlease enter the full path of where the show files are to be kept.\n");
    out_format("The default directory is %s\n", default_dir);
    if (!read_answer(state.show_dir, default_dir))
        refuse_show_dir(SHOW_DIR_TOO_LONG);
}
