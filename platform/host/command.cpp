// Running the command interpreter from the host backend.
//
// System calls (through host::sys): posix_spawn, waitpid, chdir; stat,
// lstat, realpath, readlink, opendir, readdir and closedir to resolve
// COMSPEC.
// Left out: the child's exit status, which DOS loses through COMSPEC /c,
// and any host shell: the interpreter is started directly.
//
// COMSPEC is first a DOS path ("C:\COMMAND.COM") on the drives and, when
// that names no file, a host path as written: an absolute one as it
// stands, a relative one only while it stays on the current drive, as any
// DOS name does. The child gets the host path as its argv[0], so that its
// own start-up finds itself, and the drive table as absolute DOS_DRIVE_X
// values (DOS drives are system-wide: C: of the child is C: of the parent,
// whatever its working directory). It gets SIGPIPE as this process got it
// at start, before os_start ignored it.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/drives.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

extern char **environ;

using host::sys;

namespace {

bool is_drive_variable(const char *entry)
{
    return strncmp(entry, "DOS_DRIVE_", 10) == 0 && entry[10] >= 'A' && entry[10] <= 'Z' &&
           entry[11] == '=';
}

std::string interpreter_path(const char *comspec)
{
    host::resolved_path r;
    struct stat st;
    if (host::resolve(host::drives, comspec, host::resolve_mode::EXISTING, &r) == OS_OK && !r.nul &&
        sys.stat(r.host.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return r.host;
    if (comspec[0] == '/')
        return comspec;
    // Relative to the working directory, which is the current drive's.
    const host::mapped_drive &drive = host::drives.drive[host::drives.current];
    std::string path = host::join_host(host::host_path(drive.root, drive.cwd), comspec);
    return host::leads_within(drive.root, path) ? path : "";
}

}  // namespace

int os_run_command(const char *text)
{
    if (strlen(text) > OS_COMMAND_MAX)
        return OS_GENERAL_FAILURE;
    const char *comspec = getenv("COMSPEC");
    if (comspec == nullptr || comspec[0] == '\0')
        return OS_FILE_NOT_FOUND;
    std::string program = interpreter_path(comspec);
    if (program.empty())
        return OS_FILE_NOT_FOUND;

    std::vector<std::string> environment;
    for (char **e = environ; *e != nullptr; ++e)
        if (!is_drive_variable(*e))
            environment.push_back(*e);
    for (int d = 0; d < host::DRIVE_COUNT; ++d) {
        const host::mapped_drive &drive = host::drives.drive[d];
        if (drive.mapped)
            environment.push_back(std::string("DOS_DRIVE_") + char('A' + d) + "=" + drive.root);
    }
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    std::string switch_c = "/c", command = text;
    char *argv[] = {&program[0], &switch_c[0], &command[0], nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_t *spawn_attributes = nullptr;
    if (host::sigpipe_was_default && posix_spawnattr_init(&attributes) == 0) {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        spawn_attributes = &attributes;
    }

    host::enter_current_dir(host::drives);
    pid_t pid;
    int error =
        sys.posix_spawn(&pid, program.c_str(), nullptr, spawn_attributes, argv, envp.data());
    if (spawn_attributes != nullptr)
        posix_spawnattr_destroy(spawn_attributes);
    if (error)
        return host::dos_error(error, OS_GENERAL_FAILURE);
    int status;
    while (sys.waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The program may have changed any directory.
    host::forget_indexes();
    return OS_OK;
}
