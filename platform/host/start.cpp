// Process services of the host backend.
//
// System calls (through host::sys): getcwd, chdir, and for argv[0] stat,
// access and realpath. getenv, exit, sigaction, time and localtime_r are the
// C library's.
//
// SIGPIPE is ignored from the start: DOS has no such signal, and a program
// whose output goes to a reader that has gone (deskprep ... | head) must
// run on to its end, not stop half-way through an install. A write to such
// a pipe fails with EPIPE instead, which os_write reports as a write fault
// and common/console drops, as it drops every failing console write.
// Left out: the DOS environment's upper-case names (getenv compares
// exactly, as the DOS backend does too).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/host/drives.h"
#include "platform/host/host.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

extern char **environ;

const bool os_console_crlf = false;

namespace host {
bool sigpipe_was_default = false;
}

namespace {

std::string host_cwd()
{
    std::string buf(4096, '\0');
    for (;;) {
        if (host::sys.getcwd(&buf[0], buf.size()) != nullptr)
            return buf.c_str();
        if (errno != ERANGE)
            break;
        buf.resize(buf.size() * 2);
    }
    // Without a current directory there is no C: to give the program.
    fputs("cannot read the current directory\n", stderr);
    exit(255);
}

}  // namespace

void host_load_drives()
{
    std::string cwd = host_cwd();
    host::drives = host::read_drive_table(environ, cwd);
    host::select_startup_drive(host::drives, cwd);
    host::enter_current_dir(host::drives);
}

int host_resolve(const char *path, std::string *host_path)
{
    host::resolved_path r;
    if (int error = host::resolve(host::drives, path, host::resolve_mode::PARENT, &r))
        return error;
    *host_path = r.host;
    return OS_OK;
}

bool host_find_name(const std::string &dir, const std::string &name, std::string *found)
{
    return host::find_name(dir, name, found);
}

bool host_is_nul_device(const std::string &component)
{
    return host::is_nul_device(component);
}

void os_start(int *argc, char ***argv)
{
    struct sigaction ignore = {};
    struct sigaction previous;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, &previous) == 0)
        host::sigpipe_was_default = previous.sa_handler == SIG_DFL;
    std::string cwd = host_cwd();
    host::drives = host::read_drive_table(environ, cwd);
    // Before the start-up drive is chosen: a program started from its own
    // unmapped directory ("the floppy") is then on that drive, at A:\.
    if (*argc > 0 && (*argv)[0] != nullptr) {
        static std::string self;
        self = host::program_path(host::drives, (*argv)[0], getenv("PATH"), cwd);
        (*argv)[0] = &self[0];
    }
    host::select_startup_drive(host::drives, cwd);
    host::enter_current_dir(host::drives);
}

void os_exit(int status)
{
    exit(status);
}

void os_get_date_time(os_date_time *now)
{
    time_t t = time(nullptr);
    struct tm local = {};
    localtime_r(&t, &local);
    now->year = static_cast<uint16_t>(local.tm_year + 1900);
    now->month = static_cast<uint8_t>(local.tm_mon + 1);
    now->day = static_cast<uint8_t>(local.tm_mday);
    now->hour = static_cast<uint8_t>(local.tm_hour);
    now->minute = static_cast<uint8_t>(local.tm_min);
    now->second = static_cast<uint8_t>(local.tm_sec);
}

int os_get_env(const char *name, char *buf, size_t size)
{
    const char *value = getenv(name);
    if (value == nullptr)
        return OS_FILE_NOT_FOUND;
    size_t length = strlen(value);
    if (length >= size) {
        if (size > 0)
            buf[0] = '\0';
        return OS_GENERAL_FAILURE;
    }
    memcpy(buf, value, length + 1);
    return OS_OK;
}
