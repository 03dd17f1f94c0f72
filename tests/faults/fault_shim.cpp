// The fault-injecting platform layer of the fault programs (build/fault/):
// every service the programs call passes through here on its way to the host
// backend, is counted by kind, and can be made to fail at its Nth use, once
// or from then on, with the error DOS would give.
//
//   DESKPREP_FAULT="KIND:N[:once|:persist][@WHAT][,KIND:N...]"
//                             with @WHAT, N counts only the calls on WHAT (a
//                             path as the program passes it, or the path a
//                             handle was opened with; letter case ignored)
//   DESKPREP_FAULT_LOG=FILE   appends "fault KIND N WHAT" for each injected
//                             failure as it happens, and "calls KIND COUNT"
//                             for every kind when the program ends
//
// Both variables are removed from the environment at start-up, so a command
// the program runs is never affected.
//
//   DESKPREP_CRASH="N@FILE"   a power cut at the Nth call that can change
//                             the disk (create, write, close, mkdir, delete,
//                             rename, setattr, filetime, command), counted in FILE
//                             across this program and the programs it runs
//                             (kept in the environment for them): the whole
//                             process group is killed before the call, with
//                             nothing flushed or cleaned up. N = 0 only
//                             counts. The first program makes the group.
//
// The kinds and what a failure looks like:
//   open      open for reading       error 5, access denied
//   create    create or truncate     error 5, nothing created or truncated
//   read      read from a file       error 30, read fault, nothing read
//   stdin     read standard input    error 30, read fault, nothing read
//   write     write to a file        a full disk: half of the bytes are
//                                    written and counted, no error (DOS
//                                    reports a full disk by the count); a
//                                    persistent fault then writes nothing
//   close     close a file           the handle is released, error 29 for a
//                                    file being written (its directory entry
//                                    may not have been updated), else 31
//   seek      move the file position error 31
//   filetime  set a file's date and  error 5, the stamp is not set
//             time
//   mkdir     make a directory       error 5
//   delete    delete a file          error 5
//   rename    rename a file          error 5
//   chdir     change directory       error 3, path not found
//   getcwd    current directory      error 15, invalid drive
//   getattr   get attributes         error 31 (the existence test fails)
//   setattr   set attributes         error 5
//   truename  canonical name         error 3
//   find      find first / next      error 31
//   env       environment variable   error 2, as if unset
//   command   run COMSPEC /c TEXT    error 8, not enough memory to load it;
//                                    nothing runs
// Writes to standard output and error are never failed: the sweeps read them.
// The calls may come from several threads at once (verifile's read-ahead):
// the counts and the handle table are kept under one lock, so that every
// call gets a position of its own.
// A call that fails leaves its output buffer filled with junk and without a
// terminator, so that a caller that uses it anyway is caught by the sanitizers.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/calls.h"
#include "platform/platform.h"

// The linker's --wrap=NAME for every call of the layer (platform/calls.h)
// sends the programs' calls of NAME to __wrap_NAME here, and __real_NAME to
// the host backend's NAME. Both are declared from the layer's own
// prototypes: a wrapper of another type is left undefined and fails the link.
// The backend makes none of these calls itself; one that it made from
// another of its files would be wrapped, and counted, too.
#define DECLARE_WRAPPED(name) decltype(name) __real_##name, __wrap_##name;
extern "C" {
PLATFORM_CALLS(DECLARE_WRAPPED)
}

namespace {

enum Kind {
    OPEN,
    CREATE,
    READ,
    STDIN,
    WRITE,
    CLOSE,
    SEEK,
    FILETIME,
    MKDIR,
    DELETE,
    RENAME,
    CHDIR,
    GETCWD,
    GETATTR,
    SETATTR,
    TRUENAME,
    FIND,
    ENV,
    COMMAND,
    KIND_COUNT
};

const char *const kind_names[KIND_COUNT] = {
    "open",     "create",   "read",   "stdin",  "write",   "close",  "seek",
    "filetime", "mkdir",    "delete", "rename", "chdir",   "getcwd", "getattr",
    "setattr",  "truename", "find",   "env",    "command",
};

// DOS's "not enough memory", the usual reason EXEC fails.
const int DOS_NOT_ENOUGH_MEMORY = 8;

struct Rule {
    int kind;
    long position;
    bool persist;
    std::string what;  // empty: every call of the kind
    long seen;         // calls on WHAT so far
};

std::vector<Rule> rules;
long calls[KIND_COUNT];
std::string log_path;
bool disk_full;

struct Handle {
    std::string path;
    bool writing;
};
// One for the process, as platform.h has handles: verifile's worker threads
// read and close handles that another thread opened.
std::map<os_file, Handle> handles;
std::mutex shim_lock;  // over the rules, the counts, the log and the handles

void log_line(const std::string &line)
{
    if (log_path.empty())
        return;
    int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
}

std::string folded(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

long crash_at = -1;  // -1: no power cut is planned
std::string crash_counter;

bool changes_the_disk(Kind kind)
{
    switch (kind) {
    case CREATE:
    case WRITE:
    case CLOSE:
    case FILETIME:
    case MKDIR:
    case DELETE:
    case RENAME:
    case SETATTR:
    case COMMAND:
        return true;
    default:
        return false;
    }
}

// Counts a call that can change the disk, in the file every program of the
// run shares; they run one at a time, each waiting for the one it started.
void count_towards_the_power_cut()
{
    int fd = open(crash_counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    long n = 0;
    if (pread(fd, &n, sizeof n, 0) != static_cast<ssize_t>(sizeof n))
        n = 0;
    n++;
    ssize_t ignored = pwrite(fd, &n, sizeof n, 0);
    (void)ignored;
    close(fd);
    if (n == crash_at)
        kill(0, SIGKILL);
}

void read_crash_plan(const char *plan)
{
    const char *at = strchr(plan, '@');
    if (at == nullptr)
        return;
    crash_at = strtol(plan, nullptr, 10);
    crash_counter = at + 1;
    // The program the test starts leads a process group of its own, so that
    // the cut takes every program of the install and nothing else.
    if (getenv("DESKPREP_CRASH_GROUP") == nullptr) {
        setpgid(0, 0);
        setenv("DESKPREP_CRASH_GROUP", "1", 1);
    }
}

// Counts a call of KIND and says whether it is to fail.
bool fails(Kind kind, const std::string &what)
{
    std::lock_guard<std::mutex> held(shim_lock);
    if (crash_at >= 0 && changes_the_disk(kind))
        count_towards_the_power_cut();
    long n = ++calls[kind];
    for (Rule &r : rules) {
        if (r.kind != kind)
            continue;
        long m = n;
        if (!r.what.empty()) {
            if (folded(what) != r.what)
                continue;
            m = ++r.seen;
        }
        if (m == r.position || (r.persist && m > r.position)) {
            log_line(std::string("fault ") + kind_names[kind] + " " + std::to_string(n) + " " +
                     what);
            return true;
        }
    }
    return false;
}

std::string handle_name(os_file file)
{
    std::lock_guard<std::mutex> held(shim_lock);
    auto it = handles.find(file);
    return it != handles.end() ? it->second.path : "#" + std::to_string(file);
}

void junk(void *buf, size_t size)
{
    memset(buf, '#', size);
}

[[noreturn]] void bad_spec(const char *spec)
{
    fprintf(stderr, "fault shim: cannot read DESKPREP_FAULT=%s\n", spec);
    exit(125);
}

void read_rules(const char *spec)
{
    std::string s = spec;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos)
            end = s.size();
        std::string item = s.substr(start, end - start);
        start = end + 1;
        std::string what;
        size_t at = item.find('@');
        if (at != std::string::npos) {
            what = folded(item.substr(at + 1));
            item = item.substr(0, at);
        }
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            bad_spec(spec);
        std::string kind = item.substr(0, colon);
        std::string rest = item.substr(colon + 1);
        std::string mode = "once";
        size_t second = rest.find(':');
        if (second != std::string::npos) {
            mode = rest.substr(second + 1);
            rest = rest.substr(0, second);
        }
        Rule rule{-1, 0, mode == "persist", what, 0};
        for (int k = 0; k < KIND_COUNT; k++)
            if (kind == kind_names[k])
                rule.kind = k;
        char *number_end;
        rule.position = strtol(rest.c_str(), &number_end, 10);
        if (rule.kind < 0 || rest.empty() || *number_end != '\0' || rule.position < 1 ||
            (mode != "once" && mode != "persist"))
            bad_spec(spec);
        rules.push_back(rule);
    }
}

void write_counts()
{
    for (int k = 0; k < KIND_COUNT; k++)
        log_line(std::string("calls ") + kind_names[k] + " " + std::to_string(calls[k]));
}

}  // namespace

void __wrap_os_start(int *argc, char ***argv)
{
    if (const char *spec = getenv("DESKPREP_FAULT"))
        read_rules(spec);
    if (const char *path = getenv("DESKPREP_FAULT_LOG"))
        log_path = path;
    if (const char *plan = getenv("DESKPREP_CRASH"))
        read_crash_plan(plan);
    unsetenv("DESKPREP_FAULT");
    unsetenv("DESKPREP_FAULT_LOG");
    __real_os_start(argc, argv);
}

void __wrap_os_exit(int status)
{
    write_counts();
    __real_os_exit(status);
}

int __wrap_os_get_env(const char *name, char *buf, size_t size)
{
    if (fails(ENV, name)) {
        junk(buf, size);
        return OS_FILE_NOT_FOUND;
    }
    return __real_os_get_env(name, buf, size);
}

int __wrap_os_run_command(const char *text)
{
    if (fails(COMMAND, text))
        return DOS_NOT_ENOUGH_MEMORY;
    return __real_os_run_command(text);
}

int __wrap_os_get_drive(void)
{
    return __real_os_get_drive();
}

void __wrap_os_select_drive(int drive)
{
    __real_os_select_drive(drive);
}

int __wrap_os_get_current_dir(int drive, char *buf, size_t size)
{
    if (fails(GETCWD, std::string(1, static_cast<char>('A' + drive)) + ":")) {
        junk(buf, size);
        return OS_INVALID_DRIVE;
    }
    return __real_os_get_current_dir(drive, buf, size);
}

int __wrap_os_change_dir(const char *path)
{
    if (fails(CHDIR, path))
        return OS_PATH_NOT_FOUND;
    return __real_os_change_dir(path);
}

int __wrap_os_make_dir(const char *path)
{
    if (fails(MKDIR, path))
        return OS_ACCESS_DENIED;
    return __real_os_make_dir(path);
}

int __wrap_os_delete(const char *path)
{
    if (fails(DELETE, path))
        return OS_ACCESS_DENIED;
    return __real_os_delete(path);
}

int __wrap_os_rename(const char *old_path, const char *new_path)
{
    if (fails(RENAME, std::string(old_path) + " " + new_path))
        return OS_ACCESS_DENIED;
    return __real_os_rename(old_path, new_path);
}

int __wrap_os_true_name(const char *path, char *buf, size_t size)
{
    if (fails(TRUENAME, path)) {
        junk(buf, size);
        return OS_PATH_NOT_FOUND;
    }
    return __real_os_true_name(path, buf, size);
}

// Neither has a failure of its own: each answers a question.
bool __wrap_os_same_file(const char *first, const char *second)
{
    return __real_os_same_file(first, second);
}

bool __wrap_os_is_fixed_drive(int drive)
{
    return __real_os_is_fixed_drive(drive);
}

int __wrap_os_get_attributes(const char *path, unsigned *attributes)
{
    if (fails(GETATTR, path)) {
        *attributes = 0xFF;
        return OS_GENERAL_FAILURE;
    }
    return __real_os_get_attributes(path, attributes);
}

int __wrap_os_set_attributes(const char *path, unsigned attributes)
{
    if (fails(SETATTR, path))
        return OS_ACCESS_DENIED;
    return __real_os_set_attributes(path, attributes);
}

int __wrap_os_open_read(const char *path, os_file *file)
{
    if (fails(OPEN, path)) {
        *file = -1;
        return OS_ACCESS_DENIED;
    }
    int error = __real_os_open_read(path, file);
    if (error == OS_OK) {
        std::lock_guard<std::mutex> held(shim_lock);
        handles[*file] = {path, false};
    }
    return error;
}

int __wrap_os_create(const char *path, os_file *file)
{
    if (fails(CREATE, path)) {
        *file = -1;
        return OS_ACCESS_DENIED;
    }
    int error = __real_os_create(path, file);
    if (error == OS_OK) {
        std::lock_guard<std::mutex> held(shim_lock);
        handles[*file] = {path, true};
    }
    return error;
}

int __wrap_os_read(os_file file, void *buf, size_t size, size_t *done)
{
    if (fails(file == OS_STDIN ? STDIN : READ, handle_name(file))) {
        junk(buf, size);
        *done = 0;
        return OS_READ_FAULT;
    }
    return __real_os_read(file, buf, size, done);
}

int __wrap_os_write(os_file file, const void *buf, size_t size, size_t *done)
{
    if (file == OS_STDOUT || file == OS_STDERR)
        return __real_os_write(file, buf, size, done);
    if (fails(WRITE, handle_name(file))) {
        // The disk fills up during this write; after that it stays full.
        size_t fits = disk_full ? 0 : size / 2;
        disk_full = true;
        *done = 0;
        if (fits == 0)
            return OS_OK;
        return __real_os_write(file, buf, fits, done);
    }
    return __real_os_write(file, buf, size, done);
}

int __wrap_os_close(os_file file)
{
    bool writing;
    {
        std::lock_guard<std::mutex> held(shim_lock);
        auto it = handles.find(file);
        writing = it != handles.end() && it->second.writing;
    }
    bool fail = fails(CLOSE, handle_name(file));
    {
        std::lock_guard<std::mutex> held(shim_lock);
        handles.erase(file);
    }
    int error = __real_os_close(file);
    if (fail)
        return writing ? OS_WRITE_FAULT : OS_GENERAL_FAILURE;
    return error;
}

int __wrap_os_seek(os_file file, int32_t offset, int origin, uint32_t *position)
{
    if (fails(SEEK, handle_name(file)))
        return OS_GENERAL_FAILURE;
    return __real_os_seek(file, offset, origin, position);
}

int __wrap_os_set_file_time(os_file file, uint16_t date, uint16_t time)
{
    if (fails(FILETIME, handle_name(file)))
        return OS_ACCESS_DENIED;
    return __real_os_set_file_time(file, date, time);
}

void __wrap_os_get_date_time(os_date_time *now)
{
    __real_os_get_date_time(now);
}

bool __wrap_os_is_console(os_file file)
{
    return __real_os_is_console(file);
}

int __wrap_os_find_first(const char *pattern, unsigned attributes, os_find_data *found)
{
    if (fails(FIND, pattern)) {
        junk(found->name, sizeof found->name);
        return OS_GENERAL_FAILURE;
    }
    return __real_os_find_first(pattern, attributes, found);
}

int __wrap_os_find_next(os_find_data *found)
{
    if (fails(FIND, "next")) {
        junk(found->name, sizeof found->name);
        return OS_GENERAL_FAILURE;
    }
    return __real_os_find_next(found);
}

void __wrap_os_find_close(os_find_data *found)
{
    __real_os_find_close(found);
}

// Every wrapped name once, taken here where the link turns it into its
// __wrap_ function: a call of the layer that the shim lacks fails to link
// even while no program makes it.
#define REFERENCE(name) reinterpret_cast<void (*)()>(&name),
extern void (*const fault_wrapped_calls[])();
void (*const fault_wrapped_calls[])() = {PLATFORM_CALLS(REFERENCE)};
