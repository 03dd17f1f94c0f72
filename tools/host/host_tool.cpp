#include "tools/host/host_tool.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void fail(const std::string &message)
{
    throw failure{message};
}

void fail_usage(const std::string &message)
{
    throw failure{message, EXIT_USAGE};
}

int report_failure(const char *tool, const failure &f)
{
    std::fprintf(stderr, "%s: %s\n", tool, f.message.c_str());
    return f.status;
}

int finish_output(const char *tool)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", tool);
        return 1;
    }
    return 0;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_plain_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_plain_file(const std::string &path, struct stat *info)
{
    if (stat(path.c_str(), info) != 0)
        fail(path + ": " + std::strerror(errno));
    if (!S_ISREG(info->st_mode))
        fail(path + ": not a regular file");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        fail(path + ": " + std::strerror(errno));
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        fail(path + ": not a regular file");
    }
    return fd;
}

void read_plain_file(const std::string &path, struct stat *info,
                     const std::function<void(const char *data, size_t size)> &take)
{
    int fd = open_plain_file(path, info);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int e = errno;
            close(fd);
            fail(path + ": " + std::strerror(e));
        }
        if (n == 0)
            break;
        take(buf, static_cast<size_t>(n));
    }
    close(fd);
}

std::string read_whole(const std::string &path, struct stat *info)
{
    std::string data;
    read_plain_file(path, info, [&](const char *p, size_t n) { data.append(p, n); });
    return data;
}

bool check_output(const std::string &path, const char *what, struct stat *info)
{
    if (lstat(path.c_str(), info) != 0) {
        if (errno == ENOENT)
            return false;
        fail(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info->st_mode))
        fail(path + ": not a regular file; " + what + " does not replace it");
    // Read-only as on DOS, where the owner's write bit is the attribute:
    // the rename would replace the file whatever its mode says.
    if (!(info->st_mode & S_IWUSR) || access(path.c_str(), W_OK) != 0)
        fail(path + ": the file is read-only; " + what + " does not replace it");
    return true;
}

void check_not_output(const std::string &input, const struct stat &input_info,
                      const std::string &output, const struct stat &output_info, const char *what)
{
    if (input_info.st_dev == output_info.st_dev && input_info.st_ino == output_info.st_ino)
        fail(output + ": " + what + " cannot replace one of its own inputs (" + input + ")");
}

void fail_option(int result, char **argv, const std::map<int, std::string> &value_names)
{
    std::string arg = argv[optind - 1];
    arg = arg.substr(0, arg.find('='));
    if (result == ':') {
        auto name = value_names.find(optopt);
        fail_usage(arg + " needs " + (name != value_names.end() ? name->second : "a file name") +
                   " (try --help)");
    }
    if (optopt != 0 && arg.rfind("--", 0) != 0)
        arg = std::string("-") + static_cast<char>(optopt);
    fail_usage("unknown option " + arg + " (try --help)");
}
