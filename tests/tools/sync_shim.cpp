// Loaded into a tool with LD_PRELOAD: notes each fsync, fdatasync and
// rename it makes, in order, one line each in the file SYNC_SHIM_LOG names
// ("sync PATH" with the path of the file synced, "rename OLD NEW"), and
// then makes the call.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void note(const char *what, const char *first, const char *second)
{
    const char *log = getenv("SYNC_SHIM_LOG");
    if (log == nullptr)
        return;
    char line[8192];
    int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second[0] != '\0' ? " " : "",
                     second);
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) {
        // Nothing to be done: the test finds the line missing.
    }
    close(fd);
}

void note_sync(int fd)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char name[4096];
    ssize_t n = readlink(link, name, sizeof name - 1);
    name[n > 0 ? n : 0] = '\0';
    note("sync", name, "");
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd)
{
    note_sync(fd);
    return next<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd)
{
    note_sync(fd);
    return next<int (*)(int)>("fdatasync")(fd);
}

extern "C" int rename(const char *old_path, const char *new_path)
{
    note("rename", old_path, new_path);
    return next<int (*)(const char *, const char *)>("rename")(old_path, new_path);
}
