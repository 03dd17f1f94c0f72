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
// Host-only tool: ordinary Linux C++. This file runs a line; the parts it
// calls on are named in command.h.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/path.h"
#include "deskprep/version.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "tools/host/command/batch.h"
#include "tools/host/command/command.h"
#include "tools/host/command/lookup.h"
#include "tools/host/command/parse.h"
#include "tools/host/host_tool.h"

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
    "program that is not found gives \"Bad command or file name\" and status 1,\n"
    "a command line without /c status 2.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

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

// The internal commands of the DOS interpreter that this one does not have.
const char *const not_provided[] = {
    "goto",   "if",    "set",    "call", "for",      "shift",  "pause", "choice", "cd",
    "chdir",  "md",    "mkdir",  "rd",   "rmdir",    "copy",   "del",   "erase",  "ren",
    "rename", "type",  "dir",    "cls",  "path",     "prompt", "ver",   "vol",    "date",
    "time",   "break", "verify", "ctty", "loadhigh", "lh",     "exit",  "lfnfor", "truename",
};

// Whether NAME is a command this interpreter runs; says why not when it
// is not.
bool provided(const std::string &name)
{
    std::string n = lower(name);
    if (n.size() == 2 && path_drive(n.c_str()) >= 0) {
        message("changing the drive (" + name + ") is not supported");
        return false;
    }
    for (const char *c : not_provided)
        if (n == c) {
            message(n + " is not supported by this interpreter");
            return false;
        }
    return true;
}

// The bytes of a program file that make the program: for an ELF file, up
// to the end of its last header table or segment. A package stub is such a
// program with its archive appended, which it reads from its file by name:
// the archive is never needed in memory. Anything else is taken whole.
off_t program_extent(int fd, off_t file_size)
{
    Elf64_Ehdr h;
    if (pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
        std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
        h.e_phentsize != sizeof(Elf64_Phdr))
        return file_size;
    uint64_t end = h.e_ehsize;
    end = std::max<uint64_t>(end, h.e_phoff + uint64_t{h.e_phnum} * h.e_phentsize);
    end = std::max<uint64_t>(end, h.e_shoff + uint64_t{h.e_shnum} * h.e_shentsize);
    for (unsigned i = 0; i < h.e_phnum; i++) {
        Elf64_Phdr p;
        if (pread(fd, &p, sizeof p, static_cast<off_t>(h.e_phoff + i * sizeof p)) !=
            static_cast<ssize_t>(sizeof p))
            return file_size;
        end = std::max<uint64_t>(end, p.p_offset + p.p_filesz);
    }
    return end < static_cast<uint64_t>(file_size) ? static_cast<off_t>(end) : file_size;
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
    const off_t size = program_extent(in, st.st_size);
    off_t offset = 0;
    while (offset < size) {
        ssize_t n = sendfile(mem, in, &offset, static_cast<size_t>(size - offset));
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

}  // namespace

void message(const std::string &text)
{
    std::string line = "command: " + text + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

line_result run_line(const std::string &line, const std::vector<std::string> *batch_args)
{
    command_line cmd;
    if (!parse(line, cmd))
        return {1, false};
    if (cmd.words.empty())
        return {0, false};
    const std::string &name = cmd.words[0];
    std::string word = lower(name);
    bool is_echo = word == "echo" || word.rfind("echo.", 0) == 0;
    if (word == "rem")
        return {0, false};
    if (!is_echo && !provided(name))
        return {1, true};

    std::string path;
    if (!is_echo) {
        path = find_program(name);
        if (path.empty()) {
            static const char bad[] = "Bad command or file name\n";
            ssize_t ignored = write(2, bad, sizeof bad - 1);
            (void)ignored;
            return {1, false};
        }
        if (!is_batch(path)) {
            switch (kind_of(path)) {
            case HOST_PROGRAM:
                break;
            case DOS_PROGRAM:
                message(name + " is a DOS program; this interpreter runs host programs only");
                return {1, false};
            case NOT_RUNNABLE:
                message(name + " is not a program this interpreter can run");
                return {1, false};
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
            return {1, false};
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
        return {1, false};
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
            int status = run_batch(path, batch);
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
    int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    // DOS does not come back from a batch file started by a batch file.
    return {status, batch_args != nullptr && is_batch(path) && !is_echo};
}

int main(int argc, char **argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
        std::fputs(help_text, stdout);
        return finish_output("command");
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(DESKPREP_VERSION_LINE("command"), stdout);
        return finish_output("command");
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
        return EXIT_USAGE;
    }

    // The drives only: os_start would also map this program's own
    // directory to a drive when none holds it, which is not the business
    // of the programs started here.
    host_load_drives();

    return run_line(text, nullptr).status;
}
