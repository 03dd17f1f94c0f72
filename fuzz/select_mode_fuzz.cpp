// select_mode with its normalisation: the command line, the installer's own
// path, the current directory and the typed answers all come from the input.
// Whatever they are, it ends with the code the command line calls for or
// fills the record with directories every later step can use, and touches
// nothing on disk.
//
// Input: one byte (bits 0-2 the number of arguments, 0 to 5; bits 3-7 the
// current drive), then NUL-separated: the program's path, the arguments, the
// current directory of that drive; the rest is standard input.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "fake_platform.h"
#include "installer/installer.h"
#include "installer/products.h"

namespace {

struct Expected {
    int code = 0;  // 2 or 3, or 0 for a mode
    int product_type = -1;
    bool interactive = false;
    bool force = false;
};

std::string lowered(std::string s)
{
    for (char &c : s)
        c = ascii_lower(c);
    return s;
}

// What the command line asks for, by the installer's table of products.
Expected expected(int argc, char **argv)
{
    Expected e;
    if (argc > 2 && strlen(argv[1]) < 128) {
        std::string keyword = lowered(argv[1]);
        for (int i = 0; i < product_count; i++) {
            if (keyword == products[i].keyword) {
                e.code = argc == 4 ? 0 : 2;
                e.product_type = products[i].product_type;
                e.force = products[i].force;
                return e;
            }
        }
    }
    std::string path = argv[0];
    size_t start = path.find_first_not_of(' ');
    path = start == std::string::npos ? "" : path.substr(start, 80);
    size_t from = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    size_t sep = path.find_last_of("\\/");
    std::string name = path.substr(sep == std::string::npos || sep < from ? from : sep + 1);
    size_t dot = name.rfind('.');
    std::string base =
        lowered(name.substr(0, dot == std::string::npos ? name.size() : dot).substr(0, 8));
    for (int i = 0; i < product_count; i++) {
        if (*products[i].interactive_name != '\0' && base == products[i].interactive_name) {
            e.code = argc == 1 ? 0 : 2;
            e.product_type = products[i].product_type;
            e.interactive = true;
            return e;
        }
    }
    e.code = 3;
    return e;
}

bool terminated(const char *field, size_t size)
{
    return memchr(field, '\0', size) != nullptr;
}

bool has_upper(const char *s)
{
    for (; *s != '\0'; s++)
        if (*s >= 'A' && *s <= 'Z')
            return true;
    return false;
}

bool full_path(const std::string &s)
{
    size_t i = s.find_first_not_of(' ');
    return i != std::string::npos && s.size() >= i + 3 && s[i + 1] == ':' &&
           ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z')) &&
           (s[i + 2] == '\\' || s[i + 2] == '/');
}

// A full path stays as typed, lower-cased, with one backslash at its end.
void check_kept(const std::string &given, const char *field)
{
    if (!full_path(given) || given.size() > 79)
        return;
    std::string want = lowered(given);
    if (want.back() != '\\')
        want += '\\';
    if (want != field)
        abort();
}

std::vector<std::string> words;
std::vector<char *> argv_pointers;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int args = data[0] & 7;
    if (args > 5)
        args = 5;
    int drive = (data[0] >> 3) % 26;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> fields;
    for (int i = 0; i < args + 2; i++) {
        size_t nul = rest.find('\0');
        if (nul == std::string::npos)
            return 0;
        fields.push_back(rest.substr(0, nul));
        rest = rest.substr(nul + 1);
    }

    fake::reset();
    fake::mapped[drive] = true;
    fake::current_drive = drive;
    // AH=47h gives at most 64 characters, upper case, no leading backslash.
    std::string cwd = fields.back().substr(0, 64);
    for (char &c : cwd)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    fake::current_dir[drive] = cwd;
    fake::input = rest;

    words.assign(fields.begin(), fields.end() - 1);
    argv_pointers.clear();
    for (std::string &w : words)
        argv_pointers.push_back(&w[0]);
    argv_pointers.push_back(nullptr);
    int argc = args + 1;
    char **argv = argv_pointers.data();

    state = InstallState{};
    Expected want = expected(argc, argv);
    int status = fake::run([argc, argv] { select_mode(argc, argv); });

    // Nothing on disk is touched, whatever the outcome.
    if (!fake::changes.empty())
        abort();
    bool prompted = fake::out.find("Please enter the full path") != std::string::npos;
    if (status != -1) {
        if (want.code != 0 ? status != want.code : status != 4 && status != 5)
            abort();
        if (want.code != 0 && prompted)
            abort();
        return 0;
    }
    if (want.code != 0 || prompted != want.interactive)
        abort();

    if (!terminated(state.source_dir, PATH_SIZE) || !terminated(state.program_dir, PATH_SIZE) ||
        !terminated(state.program_dir_bare, PATH_SIZE) || !terminated(state.show_dir, PATH_SIZE) ||
        !terminated(state.program_name, NAME_SIZE) || !terminated(state.self_name, NAME_SIZE))
        abort();
    if (state.product_type != want.product_type ||
        strcmp(state.program_name,
               product_of(static_cast<int16_t>(want.product_type))->program_name) != 0)
        abort();
    if (state.force != (want.force ? 1 : 0))
        abort();
    if (has_upper(state.source_dir) || has_upper(state.program_dir) ||
        has_upper(state.program_dir_bare) || has_upper(state.show_dir) ||
        has_upper(state.self_name))
        abort();
    size_t program_length = strlen(state.program_dir);
    size_t show_length = strlen(state.show_dir);
    if (program_length == 0 || state.program_dir[program_length - 1] != '\\' || show_length == 0 ||
        state.show_dir[show_length - 1] != '\\')
        abort();
    if (std::string(state.program_dir_bare) + "\\" != state.program_dir)
        abort();
    // Every name the steps build from the directories fits in 79 characters.
    if (program_length + 12 > 79 || show_length + 10 > 79 || strlen(state.source_dir) > 67)
        abort();
    if (!want.interactive) {
        check_kept(words[2], state.program_dir);
        check_kept(words[3], state.show_dir);
    } else {
        // The first line typed, when it is plain text, is the program
        // directory: this input's, never one an earlier input left behind.
        std::string first = rest.substr(0, rest.find('\n'));
        bool plain = first.size() < rest.size();
        for (char c : first)
            plain = plain && c >= ' ' && c <= '~';
        if (plain)
            check_kept(first, state.program_dir);
    }
    return 0;
}
