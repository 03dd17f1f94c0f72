#include "tools/host_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void fail(const std::string &message)
{
    throw failure{message};
}

int report_failure(const char *tool, const failure &f)
{
    std::fprintf(stderr, "%s: %s\n", tool, f.message.c_str());
    return 1;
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

void read_plain_file(const std::string &path, struct stat *info,
                     const std::function<void(const char *data, size_t size)> &take)
{
    if (stat(path.c_str(), info) != 0)
        fail(path + ": " + std::strerror(errno));
    if (!S_ISREG(info->st_mode))
        fail(path + ": not a regular file");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        fail(path + ": " + std::strerror(errno));
    // Checks the opened file itself, since the path may lead elsewhere by now, and leaves in info
    // the state of the file actually read.
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        close(fd);
        fail(path + ": not a regular file");
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the reason is kept first.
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
