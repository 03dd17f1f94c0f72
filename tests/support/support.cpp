/*
 * Gives tests a temporary directory tree on the real disk, whole-file reads and writes, and ways
 * to run a program and collect what it did. A program is launched by start(), which forks and
 * executes, and its end is turned into one number by wait_for(). Between the two, run_with_files()
 * ties the child to files, while run() feeds and drains pipes in a poll loop. Failures on the
 * parent's side throw std::runtime_error in most helpers; a child that cannot be set up or
 * executed shows up as status 126 or 127.
 */
#include "support.h"

#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace fs = std::filesystem;

namespace support {

TempTree::TempTree()
{
    std::string pattern = (fs::temp_directory_path() / "deskprep-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // null.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
}

TempTree::~TempTree()
{
    // The error_code forms are used because a destructor must not throw; what cannot be removed is
    // left behind.
    std::error_code ec;
    // Read-only files and directories must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

std::string TempTree::path(const std::string &relative) const
{
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::write(const std::string &relative, const std::string &content) const
{
    write_file(path(relative), content);
}

std::string TempTree::read(const std::string &relative) const
{
    return read_file(path(relative));
}

bool TempTree::exists(const std::string &relative) const
{
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return lstat(path(relative).c_str(), &st) == 0;
}

void TempTree::mkdir(const std::string &relative) const
{
    fs::create_directories(path(relative));
}

std::vector<std::string> TempTree::list() const
{
    std::vector<std::string> names;
    for (auto &entry : fs::recursive_directory_iterator(root_)) {
        std::string name = fs::relative(entry.path(), root_).string();
        if (entry.is_directory())
            name += '/';
        names.push_back(name);
    }
    // The directory iterator promises no order, so sorting is what lets a test compare the list
    // with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Unlike read_file, gives "" for a file that is missing or cannot be opened.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &content)
{
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushed before the check, because an error met only when the destructor writes the buffer
    // would go unnoticed.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string bin_dir()
{
    return DESKPREP_BIN_DIR;
}

std::string bin(const std::string &name)
{
    return bin_dir() + "/" + name;
}

std::string on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
        // After the last colon find gives npos, which min turns into the end of the list. The next
        // start is then past the end and stops the loop.
        size_t colon = std::min(list.find(':', start), list.size());
        std::string candidate = list.substr(start, colon - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return "";
}

namespace {

std::vector<std::string> build_env(const RunOptions &options)
{
    std::map<std::string, std::string> vars;
    if (options.inherit_env) {
        for (char **e = environ; *e != nullptr; e++) {
            const char *eq = std::strchr(*e, '=');
            if (eq != nullptr)
                vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
        }
    }
    // The order decides who wins: a name that is both unset and given a value ends up with the
    // value. The map keeps each name once.
    for (auto &name : options.unset)
        vars.erase(name);
    for (auto &[name, value] : options.env)
        vars[name] = value;
    std::vector<std::string> env;
    for (auto &[name, value] : vars)
        env.push_back(name + "=" + value);
    return env;
}

}  // namespace

// The pointer arrays are built before the fork, so the child need not allocate memory before it
// executes the program. They point into CHILD's strings. With no program named, argv must have a
// first entry, which is then the file to run.
pid_t start(const Child &child)
{
    std::vector<char *> argv, envp;
    for (const std::string &a : child.argv)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : child.env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid != 0)
        return pid;
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int handles[] = {child.in, child.out, child.err};
    // A negative handle stands for /dev/null.
    for (int fd = 0; fd < 3; fd++)
        if (dup2(handles[fd] >= 0 ? handles[fd] : null, fd) < 0)
            _exit(126);
    if (!child.dir.empty() && chdir(child.dir.c_str()) != 0)
        _exit(126);
    // Makes the child the leader of a group with its own pid, which lets wait_for kill its
    // descendants in that group as well.
    if (child.own_group)
        setpgid(0, 0);
    // An ignored signal stays ignored across exec, and run() ignores SIGPIPE in this process.
    signal(SIGPIPE, SIG_DFL);
    // execvpe would hand a file it cannot run to /bin/sh: only a bare name
    // is looked up.
    const char *file = child.program.empty() ? argv[0] : child.program.c_str();
    if (strchr(file, '/') != nullptr)
        execve(file, argv.data(), envp.data());
    else
        execvpe(file, argv.data(), envp.data());
    // _exit and not exit, so that the child does not run the parent's exit handlers or write out
    // its copied stdio buffers.
    _exit(127);
}

// A timeout of 0 or less blocks until the child ends; otherwise the child is polled every 2 ms.
// Returns the exit status, or 128 plus the signal number (137 for SIGKILL), or -1 on a timeout or
// a failed wait.
int wait_for(pid_t pid, int timeout_seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, timeout_seconds > 0 ? WNOHANG : 0);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (timeout_seconds > 0 && std::chrono::steady_clock::now() > deadline) {
            // The group goes first; the second call reaches a child that leads no group, for which
            // the first finds nothing. The wait after them keeps the killed child from staying a
            // zombie.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        if (timeout_seconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_with_files(Child child, const std::string &in, const std::string &out,
                   const std::string &err, int timeout_seconds)
{
    auto open_file = [](const std::string &path, int flags) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path);
        return fd;
    };
    child.in = in.empty() ? -1 : open_file(in, O_RDONLY);
    child.out = open_file(out, O_WRONLY | O_CREAT | O_TRUNC);
    // For one path both streams share one descriptor and so one offset. Opened twice, each would
    // write from the start over the other's text.
    child.err = err == out ? child.out : open_file(err, O_WRONLY | O_CREAT | O_TRUNC);
    pid_t pid;
    try {
        pid = start(child);
    } catch (...) {
        for (int fd : {child.in, child.out, child.err})
            if (fd >= 0)
                close(fd);
        throw;
    }
    // The child has its own copies by now.
    close(child.out);
    if (child.err != child.out)
        close(child.err);
    if (child.in >= 0)
        close(child.in);
    return wait_for(pid, timeout_seconds);
}

std::vector<std::string> environment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    return env;
}

RunResult run(const std::string &program, const RunOptions &options)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    Child child;
    child.program = program;
    child.argv.push_back(options.argv0.empty() ? program : options.argv0);
    child.argv.insert(child.argv.end(), options.args.begin(), options.args.end());
    child.env = build_env(options);
    child.dir = options.cwd;
    child.in = in_pipe[0];
    child.out = out_pipe[1];
    child.err = err_pipe[1];
    pid_t pid = start(child);
    // The parent must give up the child's ends: while it held a writing end itself, the reads
    // below would never see the end of the output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    RunResult result;
    size_t in_offset = 0;
    int in_fd = in_pipe[1];
    // Closing at once gives the child an immediate end of input.
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could stall for good, with the child stuck in turn on
        // output that nobody reads.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // A child may quit before it has read all its input; the write then fails with an error
    // instead of ending the test process. This stays in force after the return.
    signal(SIGPIPE, SIG_IGN);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    // Runs until both outputs have ended, whether or not all the input was taken.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0)
            fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0)
            fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            // The output gathered so far is kept, and the status collected below tells of the
            // kill.
            kill(pid, SIGKILL);
            break;
        }
        // Wakes at least once a second, so that the deadline is noticed even when the child is
        // silent.
        if (poll(fds, n, 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; i++) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and it
            // takes the read below to find the end.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, options.input.data() + in_offset,
                                  options.input.size() - in_offset);
                if (w > 0)
                    in_offset += static_cast<size_t>(w);
                // An error, such as a reader that is gone, ends the input just as its last byte
                // does.
                if (w < 0 || in_offset == options.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            std::string &target = fds[i].fd == out_fd ? result.out : result.err;
            if (r > 0) {
                target.append(buf, static_cast<size_t>(r));
            } else {
                close(fds[i].fd);
                (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
    result.status = wait_for(pid);
    return result;
}

// Only adds to the list that build_env works through, so a drive variable set in options.env still
// reaches the program.
void unset_drives(RunOptions &options)
{
    for (char letter = 'A'; letter <= 'Z'; letter++)
        options.unset.push_back(std::string("DOS_DRIVE_") + letter);
}

std::string test_name(const std::string &title)
{
    std::string name;
    // "copy a-b" becomes "copy_a_b", and so would "copy a b": titles must differ in more than
    // punctuation. The cast is needed because isalnum is undefined for negative values.
    for (char c : title)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace support
