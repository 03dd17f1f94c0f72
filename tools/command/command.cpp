// command: the command interpreter that COMSPEC names in the host build.
//
// command /c TEXT
//
// Runs one DOS command line the way the DOS interpreter does, for the
// programs of the host build: a program name, arguments separated by
// blanks, and the redirections < FILE, > FILE and >> FILE, where any name
// whose base is NUL is the null device. The exit status is the program's.
//
// A name without a directory is looked for in the current directory, then
// in each directory of PATH; without an extension, NAME.COM, NAME.EXE and
// NAME.BAT are tried in that order in each directory. Case does not count.
// A name with a drive or directory is a DOS path, resolved by the host
// platform layer (drive letters from DOS_DRIVE_A to DOS_DRIVE_Z).
//
// A .COM or .EXE runs whatever its permission bits say, as on DOS, where a
// copied program is an ordinary file: it is copied into an anonymous memory
// file and run from there, with its host path as argv[0] so that the
// program finds its own file (a package stub reads itself). Only host (ELF)
// programs run: a DOS binary or a script is refused, since nothing here may
// ever hand a command to a host shell. Characters such as ; | $ ` and
// quotes are plain characters of the arguments.
//
// A .BAT runs line by line: "@", ECHO (ON and OFF are accepted; command
// lines are never echoed), REM, "::" comments, labels, %0 to %9, %% and
// %NAME% from the environment. Starting another batch file from one ends the
// first, as on DOS. Commands that this interpreter does not provide (GOTO,
// IF, SET, CALL, FOR, changing drive and the other internal commands) stop
// the run with a message and exit status 1 rather than doing something else.
//
// Host-only tool: ordinary Linux C++.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deskprep/version.h"
#include "platform/host/host.h"
#include "platform/platform.h"

extern char **environ;

namespace {

const char help_text[] =
    "Usage: command /c TEXT\n"
    "\n"
    "Runs the DOS command line TEXT for the host build: a program and its\n"
    "arguments, with < FILE, > FILE, >> FILE (NUL is the null device). The\n"
    "program is looked for in the current directory, then along PATH, as\n"
    "NAME.COM, NAME.EXE, NAME.BAT when no extension is given; names are not\n"
    "case-sensitive, and names with a drive or directory are DOS paths over\n"
    "DOS_DRIVE_A..DOS_DRIVE_Z. Programs run whatever their permission bits.\n"
    "Batch files may use @, ECHO, REM, :: and labels, %0-%9 and %NAME%;\n"
    "GOTO, IF, SET, CALL, FOR and other internal commands are not supported.\n"
    "No host shell is ever involved. The exit status is the program's; a\n"
    "program that is not found gives \"Bad command or file name\" and status 1.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

// A command this interpreter does not provide; the run stops.
struct unsupported {
    std::string message;
};

void message(const std::string &text)
{
    std::string line = "command: " + text + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_regular(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string current_directory()
{
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string absolute(const std::string &path)
{
    return !path.empty() && path[0] == '/' ? path : current_directory() + "/" + path;
}

// --- DOS names ---------------------------------------------------------------

// The host path of an existing file named by a DOS path, or "".
std::string resolve_existing(const std::string &dos_path)
{
    std::string path;
    if (host_resolve(dos_path.c_str(), &path) != OS_OK || !is_regular(path))
        return "";
    return path;
}

// DOS opens the device whatever directory or extension the name carries.
bool is_nul(const std::string &dos_path)
{
    size_t start = dos_path.find_last_of("\\/:");
    std::string base = dos_path.substr(start == std::string::npos ? 0 : start + 1);
    return lower(base.substr(0, base.find('.'))) == "nul";
}

enum redirect_kind { READ, WRITE, APPEND };

// Opens the target of a redirection; returns a host descriptor or -1 after
// a message. Read-only files are not written, as on DOS, also for root.
int open_redirection(const std::string &name, redirect_kind kind)
{
    if (is_nul(name))
        return open("/dev/null", kind == READ ? O_RDONLY : O_WRONLY);
    std::string path;
    if (host_resolve(name.c_str(), &path) != OS_OK) {
        message("path not found - " + name);
        return -1;
    }
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (kind == READ) {
        int fd = exists && S_ISREG(st.st_mode) ? open(path.c_str(), O_RDONLY) : -1;
        if (fd < 0)
            message("file not found - " + name);
        return fd;
    }
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
        message("cannot write " + name + ": access denied");
        return -1;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | (kind == APPEND ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0)
        message("cannot write " + name + ": " + std::strerror(errno));
    return fd;
}

// --- Finding programs --------------------------------------------------------

// The file NAME in host directory DIR: NAME itself, else the byte-wise
// lowest entry equal to it without regard to case, as the platform layer
// picks among names that DOS cannot tell apart. "" when there is none.
std::string find_in_directory(const std::string &dir, const std::string &name)
{
    std::string exact = dir + "/" + name;
    if (is_regular(exact))
        return exact;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return "";
    std::string found;
    while (dirent *e = readdir(d)) {
        std::string entry = e->d_name;
        if (strcasecmp(entry.c_str(), name.c_str()) == 0 && (found.empty() || entry < found) &&
            is_regular(dir + "/" + entry))
            found = entry;
    }
    closedir(d);
    return found.empty() ? "" : dir + "/" + found;
}

const char *const program_extensions[] = {".com", ".exe", ".bat"};

bool has_program_extension(const std::string &name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = lower(name.substr(dot));
    for (const char *e : program_extensions)
        if (ext == e)
            return true;
    return false;
}

// The name's last component has a dot: it names its extension itself.
bool has_extension(const std::string &name)
{
    size_t start = name.find_last_of("\\/:");
    return name.find('.', start == std::string::npos ? 0 : start + 1) != std::string::npos;
}

// The host path of the program that NAME starts, or "" when there is none.
std::string find_program(const std::string &name)
{
    std::vector<std::string> candidates;
    if (has_extension(name)) {
        if (!has_program_extension(name))
            return "";
        candidates.push_back(name);
    } else {
        for (const char *e : program_extensions)
            candidates.push_back(name + e);
    }
    if (name.find_first_of("\\/:") != std::string::npos) {
        for (const std::string &c : candidates) {
            std::string path = resolve_existing(c);
            if (!path.empty())
                return path;
        }
        return "";
    }
    std::vector<std::string> dirs{current_directory()};
    if (const char *path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        for (;;) {
            size_t colon = list.find(':', start);
            std::string dir = list.substr(start, colon - start);
            if (!dir.empty())
                dirs.push_back(absolute(dir));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (const std::string &dir : dirs)
        for (const std::string &c : candidates) {
            std::string found = find_in_directory(dir, c);
            if (!found.empty())
                return found;
        }
    return "";
}

// --- Command lines -----------------------------------------------------------

struct redirection {
    redirect_kind kind;
    std::string name;
};

struct command_line {
    std::string text;  // the line without its redirections, as written
    std::vector<std::string> words;
    std::vector<redirection> redirections;
};

// Splits off the redirections. The DOS interpreter takes < and > wherever
// they stand, with or without blanks around them; the file name ends at a
// blank or at the next < or >.
bool parse(const std::string &line, command_line &cmd)
{
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c != '<' && c != '>') {
            cmd.text += c;
            i++;
            continue;
        }
        redirection r;
        r.kind = c == '<' ? READ : WRITE;
        i++;
        if (c == '>' && i < line.size() && line[i] == '>') {
            r.kind = APPEND;
            i++;
        }
        while (i < line.size() && is_blank(line[i]))
            i++;
        while (i < line.size() && !is_blank(line[i]) && line[i] != '<' && line[i] != '>')
            r.name += line[i++];
        if (r.name.empty()) {
            message("syntax error: " + std::string(c == '<' ? "<" : ">") +
                    " without a file name");
            return false;
        }
        cmd.redirections.push_back(r);
    }
    std::string word;
    for (char c : cmd.text + " ") {
        if (!is_blank(c)) {
            word += c;
        } else if (!word.empty()) {
            cmd.words.push_back(word);
            word.clear();
        }
    }
    return true;
}

// The internal commands of the DOS interpreter that this one does not have.
const char *const not_provided[] = {
    "goto", "if",    "set",   "call",   "for",      "shift",  "pause", "choice", "cd",
    "chdir", "md",   "mkdir", "rd",     "rmdir",    "copy",   "del",   "erase",  "ren",
    "rename", "type", "dir",  "cls",    "path",     "prompt", "ver",   "vol",    "date",
    "time",  "break", "verify", "ctty", "loadhigh", "lh",     "exit",  "lfnfor", "truename",
};

void check_provided(const std::string &name)
{
    std::string n = lower(name);
    if (n.size() == 2 && n[1] == ':' && n[0] >= 'a' && n[0] <= 'z')
        throw unsupported{"changing the drive (" + name + ") is not supported"};
    for (const char *c : not_provided)
        if (n == c)
            throw unsupported{n + " is not supported by this interpreter"};
}

int run_line(const std::string &line, const std::vector<std::string> *batch_args);

// Reads a batch file as DOS does: lines end in CR LF or LF, Ctrl-Z ends the
// text.
std::vector<std::string> batch_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        message("cannot read " + path + ": " + std::strerror(errno));
        return lines;
    }
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != 26) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(f);
    return lines;
}

// %0..%9, %% and %NAME%; an unset variable is empty, as on DOS.
std::string expand(const std::string &line, const std::vector<std::string> &args)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != '%' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        char next = line[i + 1];
        if (next == '%') {
            out += '%';
            i++;
        } else if (next >= '0' && next <= '9') {
            size_t n = static_cast<size_t>(next - '0');
            if (n < args.size())
                out += args[n];
            i++;
        } else {
            size_t end = line.find('%', i + 1);
            if (end == std::string::npos) {
                out += line[i];
                continue;
            }
            std::string name = line.substr(i + 1, end - i - 1);
            if (const char *value = std::getenv(name.c_str()))
                out += value;
            i = end;
        }
    }
    return out;
}

int run_batch(const std::string &path, const std::vector<std::string> &args)
{
    int status = 0;
    for (std::string line : batch_lines(path)) {
        size_t start = 0;
        while (start < line.size() && (is_blank(line[start]) || line[start] == '@'))
            start++;
        line.erase(0, start);
        if (line.empty() || line[0] == ':')
            continue;  // a label, or a "::" comment
        status = run_line(expand(line, args), &args);
        if (status < 0)  // another batch file took over
            return -status - 1;
    }
    return status;
}

// Copies the program into an anonymous memory file and runs it from there:
// the execute permission of the file itself does not matter, as on DOS.
[[noreturn]] void exec_program(const std::string &path, const std::vector<std::string> &args)
{
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        message(path + ": " + std::strerror(errno));
        _exit(1);
    }
    int mem = memfd_create("program", MFD_CLOEXEC);
    struct stat st;
    if (mem < 0 || fstat(in, &st) != 0) {
        message("cannot load " + path + ": " + std::strerror(errno));
        _exit(1);
    }
    off_t offset = 0;
    while (offset < st.st_size) {
        ssize_t n = sendfile(mem, in, &offset, static_cast<size_t>(st.st_size - offset));
        if (n <= 0) {
            message("cannot load " + path);
            _exit(1);
        }
    }
    close(in);
    std::vector<char *> argv;
    std::string argv0 = absolute(path);
    argv.push_back(const_cast<char *>(argv0.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    fexecve(mem, argv.data(), environ);
    message("cannot run " + path + ": " + std::strerror(errno));
    _exit(1);
}

enum program_kind { NOT_RUNNABLE, HOST_PROGRAM, DOS_PROGRAM };

program_kind kind_of(const std::string &path)
{
    unsigned char magic[4] = {0, 0, 0, 0};
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return NOT_RUNNABLE;
    size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        return HOST_PROGRAM;
    if (n >= 2 && magic[0] == 'M' && magic[1] == 'Z')
        return DOS_PROGRAM;
    return NOT_RUNNABLE;
}

bool is_batch(const std::string &path)
{
    return lower(path.substr(path.size() >= 4 ? path.size() - 4 : 0)) == ".bat";
}

// ECHO as DOS has it: the rest of the line as written, one separator after
// the word dropped. ECHO alone reports the echo state, which is always off
// here because lines are never echoed.
void echo(const command_line &cmd)
{
    size_t start = 0;
    while (start < cmd.text.size() && is_blank(cmd.text[start]))
        start++;
    std::string rest = cmd.text.substr(start + 4);
    std::string out;
    if (!rest.empty() && rest[0] == '.') {
        out = rest.substr(1);
    } else {
        size_t text_start = 0;
        while (text_start < rest.size() && is_blank(rest[text_start]))
            text_start++;
        std::string word = lower(rest.substr(text_start));
        while (!word.empty() && is_blank(word.back()))
            word.pop_back();
        if (word == "on" || word == "off")
            return;
        out = text_start == rest.size() ? "ECHO is off" : rest.substr(1);
    }
    out += '\n';
    ssize_t ignored = write(1, out.data(), out.size());
    (void)ignored;
}

// Runs one command line and returns its exit status. A batch file started
// from within a batch file ends the calling one: that is returned as
// -(status + 1).
int run_line(const std::string &line, const std::vector<std::string> *batch_args)
{
    command_line cmd;
    if (!parse(line, cmd))
        return 1;
    if (cmd.words.empty())
        return 0;
    const std::string &name = cmd.words[0];
    std::string word = lower(name);
    bool is_echo = word == "echo" || word.rfind("echo.", 0) == 0;
    if (word == "rem")
        return 0;
    if (!is_echo)
        check_provided(name);

    std::string path;
    if (!is_echo) {
        path = find_program(name);
        if (path.empty()) {
            static const char bad[] = "Bad command or file name\n";
            ssize_t ignored = write(2, bad, sizeof bad - 1);
            (void)ignored;
            return 1;
        }
        if (!is_batch(path)) {
            switch (kind_of(path)) {
            case HOST_PROGRAM:
                break;
            case DOS_PROGRAM:
                message(name + " is a DOS program; this interpreter runs host programs only");
                return 1;
            case NOT_RUNNABLE:
                message(name + " is not a program this interpreter can run");
                return 1;
            }
        }
    }

    std::vector<int> fds{-1, -1};  // standard input, standard output
    for (const redirection &r : cmd.redirections) {
        int fd = open_redirection(r.name, r.kind);
        if (fd < 0) {
            for (int f : fds)
                if (f >= 0)
                    close(f);
            return 1;
        }
        int &slot = fds[r.kind == READ ? 0 : 1];
        if (slot >= 0)
            close(slot);
        slot = fd;
    }
    std::vector<std::string> args(cmd.words.begin() + 1, cmd.words.end());

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        message(std::string("cannot start a program: ") + std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        for (int i = 0; i < 2; i++)
            if (fds[i] >= 0) {
                dup2(fds[i], i);
                close(fds[i]);
            }
        if (is_echo) {
            echo(cmd);
            _exit(0);
        }
        if (is_batch(path)) {
            std::vector<std::string> batch{name};
            batch.insert(batch.end(), args.begin(), args.end());
            int status;
            try {
                status = run_batch(path, batch);
            } catch (const unsupported &u) {
                message(u.message);
                status = 1;
            }
            std::fflush(nullptr);
            _exit(status);
        }
        exec_program(path, args);
    }
    for (int f : fds)
        if (f >= 0)
            close(f);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                        : 128 + WTERMSIG(wait_status);
    if (batch_args != nullptr && is_batch(path) && !is_echo)
        return -status - 1;
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
        std::fputs(help_text, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(DESKPREP_VERSION_LINE("command"), stdout);
        return 0;
    }
    std::string text;
    if (argc >= 2 && (argv[1][0] == '/' && (argv[1][1] == 'c' || argv[1][1] == 'C'))) {
        // "/c TEXT", also "/cTEXT", and TEXT split over several arguments.
        text = argv[1] + 2;
        for (int i = 2; i < argc; i++) {
            if (!text.empty())
                text += ' ';
            text += argv[i];
        }
    } else {
        std::fputs(help_text, stderr);
        return 1;
    }

    // The drives only: os_start would also map this program's own
    // directory to a drive when none holds it, which is not the business
    // of the programs started here.
    host_load_drives();

    try {
        return run_line(text, nullptr);
    } catch (const unsupported &u) {
        message(u.message);
        return 1;
    }
}
