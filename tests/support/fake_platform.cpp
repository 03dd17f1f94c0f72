/*
 * Answers the os_* calls from a map of files keyed by full upper-case name, and gives tests the
 * globals to set up and inspect. Calls that use a path turn it into that key with full_name first,
 * so that different spellings reach one entry. An open handle keeps the name and not the File, so
 * reads, writes and seeks look the entry up again and see what changed meanwhile. Creating,
 * deleting, renaming and making directories report through changed() after their checks and before
 * the map is touched, so a hook that throws leaves the files as they were. The state is global:
 * reset() must run before each use, as it is what maps drive C:.
 */
#include "fake_platform.h"

#include <string.h>

#include <algorithm>
#include <mutex>

#include "common/console.h"
#include "common/path.h"
#include "platform/platform.h"
#include "support.h"

namespace fake {

std::map<std::string, File> files;
int current_drive;
std::string current_dir[26];
bool mapped[26];
std::string input;
std::string out, err;
int open_handles;
int reads;
std::map<std::string, std::string> environment;
std::vector<std::string> changes;
std::function<void(const std::string &)> on_change;

namespace {

// The position may lie beyond the data after a seek: a read there delivers no bytes, and a write
// first fills the gap with zero bytes.
struct Handle {
    std::string name;
    size_t position = 0;
    bool writing = false;
};

std::map<int, Handle> handles;
// Over the files and handles, for the calls that worker threads make.
std::mutex file_calls;
// Only goes up until reset(), so the number of a closed handle is not given out again and its late
// use fails.
int next_handle;
size_t input_position;

// Records the change before calling the hook, so one that the hook stops by throwing is still in
// the list.
void changed(const std::string &what, const std::string &name)
{
    changes.push_back(what + " " + name);
    if (on_change)
        on_change(name);
}

// Expects a name from full_name. The root has no entry in the map, so its two-character name is
// answered before the lookup.
bool is_directory(const std::string &name)
{
    if (name.size() == 2)
        return true;  // "C:", the root
    auto it = files.find(name);
    return it != files.end() && (it->second.attributes & OS_ATTR_DIRECTORY) != 0;
}

// "C:\A\B" gives "C:\A", "C:\A" gives "C:", and the root itself gives "".
std::string parent_of(const std::string &name)
{
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? "" : name.substr(0, slash);
}

Handle *handle(os_file file)
{
    auto it = handles.find(file);
    return it == handles.end() ? nullptr : &it->second;
}

}  // namespace

void reset()
{
    out_flush();
    files.clear();
    handles.clear();
    changes.clear();
    on_change = nullptr;
    for (int d = 0; d < 26; d++) {
        // Drives count from 0 for A, so 2 is C.
        mapped[d] = d == 2;
        current_dir[d].clear();
    }
    current_drive = 2;
    input.clear();
    input_position = 0;
    out.clear();
    err.clear();
    open_handles = 0;
    reads = 0;
    next_handle = 5;
    environment.clear();
}

// Collects the parts of the name in a list, starting with the drive's current directory when the
// path has no leading slash. With C: at "A\B", "..\x.txt" starts as A, B; ".." takes B away, and
// the result is "C:\A\X.TXT".
std::string full_name(const char *path)
{
    int drive = current_drive;
    const char *p = path;
    // A path such as "D:X" is relative to D:'s own current directory, whichever drive is current.
    if (path_drive(p) >= 0) {
        drive = path_drive(p);
        p += 2;
    }
    if (!mapped[drive])
        return "";
    std::vector<std::string> parts;
    if (*p != '\\' && *p != '/') {
        std::string cwd = current_dir[drive];
        size_t start = 0;
        while (start < cwd.size()) {
            size_t end = cwd.find('\\', start);
            if (end == std::string::npos)
                end = cwd.size();
            if (end > start)
                parts.push_back(cwd.substr(start, end - start));
            start = end + 1;
        }
    }
    std::string part;
    // The terminating null is handled like a separator, so that the last part is stored before the
    // loop ends.
    for (;; p++) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            // Empty parts are dropped, so doubled and trailing slashes make no difference to the
            // name.
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
            if (*p == '\0')
                break;
        } else {
            // A colon is refused here because the one after the drive letter was skipped above.
            // strchr would also match a null, but the branch above has already taken that.
            if (static_cast<unsigned char>(*p) < 0x20 || strchr("\"<>|:*?", *p) != nullptr)
                return "";
            part += support::upper(*p);
        }
    }
    std::string name(1, static_cast<char>('A' + drive));
    name += ':';
    for (const std::string &c : parts)
        name += "\\" + c;
    return name;
}

// Adds an empty file when there is none, without looking for its parent directory or recording a
// change. The path must be valid, since a bad one would get the entry named "".
File &file(const std::string &path)
{
    return files[full_name(path.c_str())];
}

std::string output()
{
    out_flush();
    return out;
}

// Unwinds BODY on exit, so its destructors run. Exceptions other than ExitCalled, such as a hook's
// own, pass through to the caller.
int run(const std::function<void()> &body)
{
    try {
        body();
    } catch (const ExitCalled &e) {
        return e.status;
    }
    out_flush();
    return -1;
}

}  // namespace fake

using namespace fake;

const bool os_console_crlf = false;

void os_start(int *, char ***) {}

void os_exit(int status)
{
    throw ExitCalled{status};
}

void os_get_date_time(os_date_time *now)
{
    *now = {2026, 12, 25, 12, 0, 0};
}

int os_get_env(const char *name, char *buf, size_t size)
{
    // Leaves an empty string behind on both failures below.
    if (size > 0)
        buf[0] = '\0';
    auto it = fake::environment.find(name);
    if (it == fake::environment.end())
        return OS_FILE_NOT_FOUND;
    // The null needs a byte too: a value of 8 characters takes a buffer of 9.
    if (it->second.size() >= size)
        return OS_GENERAL_FAILURE;
    memcpy(buf, it->second.c_str(), it->second.size() + 1);
    return OS_OK;
}

int os_run_command(const char *text)
{
    // Goes straight into the list and not through changed(), because the hook expects a file name.
    changes.push_back(std::string("command ") + text);
    return OS_FILE_NOT_FOUND;
}

int os_get_drive(void)
{
    return current_drive;
}

// An unmapped drive is ignored without an error; a caller learns of it by asking os_get_drive
// afterwards.
void os_select_drive(int drive)
{
    if (drive >= 0 && drive < 26 && mapped[drive])
        current_drive = drive;
}

int os_get_current_dir(int drive, char *buf, size_t size)
{
    if (drive < 0 || drive >= 26 || !mapped[drive])
        return OS_INVALID_DRIVE;
    const std::string &dir = current_dir[drive];
    if (dir.size() >= size)
        return OS_GENERAL_FAILURE;
    memcpy(buf, dir.c_str(), dir.size() + 1);
    return OS_OK;
}

int os_change_dir(const char *path)
{
    std::string name = full_name(path);
    if (name.empty() || !is_directory(name))
        return OS_PATH_NOT_FOUND;
    int drive = name[0] - 'A';
    // Cuts off "C:\", so "C:\A\B" is kept as "A\B". The root has only two characters and becomes
    // the empty string.
    current_dir[drive] = name.size() > 3 ? name.substr(3) : "";
    return OS_OK;
}

int os_make_dir(const char *path)
{
    std::string name = full_name(path);
    // Makes one level only: the parent must be there already.
    if (name.empty() || name.size() == 2 || !is_directory(parent_of(name)))
        return OS_PATH_NOT_FOUND;
    if (files.count(name))
        return OS_ACCESS_DENIED;
    changed("mkdir", name);
    files[name].attributes = OS_ATTR_DIRECTORY;
    return OS_OK;
}

int os_delete(const char *path)
{
    std::string name = full_name(path);
    auto it = files.find(name);
    if (name.empty() || it == files.end())
        return OS_FILE_NOT_FOUND;
    if (it->second.attributes & (OS_ATTR_DIRECTORY | OS_ATTR_READ_ONLY))
        return OS_ACCESS_DENIED;
    // The hook must not remove this entry itself, as the iterator is used again after it.
    changed("delete", name);
    files.erase(it);
    return OS_OK;
}

int os_rename(const char *old_path, const char *new_path)
{
    std::string from = full_name(old_path), to = full_name(new_path);
    auto it = files.find(from);
    if (from.empty() || to.empty() || it == files.end())
        return OS_FILE_NOT_FOUND;
    // Renaming a file to its own name is refused as well, since the target is then found to exist.
    if (files.count(to) || !is_directory(parent_of(to)) || from[0] != to[0])
        return OS_ACCESS_DENIED;
    changed("rename", from);
    changed("rename-to", to);
    // The erase ends the life of the entry, so it is copied first. Its attributes and failure
    // settings move along with the data.
    File f = it->second;
    files.erase(it);
    files[to] = f;
    return OS_OK;
}

int os_true_name(const char *path, char *buf, size_t size)
{
    std::string name = full_name(path);
    if (name.empty())
        return OS_PATH_NOT_FOUND;
    // The root is the one name that gets a trailing backslash: "C:" becomes "C:\".
    if (name.size() == 2)
        name += '\\';
    if (name.size() >= size)
        return OS_GENERAL_FAILURE;
    memcpy(buf, name.c_str(), name.size() + 1);
    return OS_OK;
}

// Two spellings of a file that does not exist are not the same file; the root needs no entry.
bool os_same_file(const char *first, const char *second)
{
    std::string a = full_name(first);
    return !a.empty() && a == full_name(second) && (a.size() == 2 || files.count(a) > 0);
}

bool os_is_fixed_drive(int drive)
{
    return drive >= 0 && drive < 26 && mapped[drive];
}

int os_get_attributes(const char *path, unsigned *attributes)
{
    std::string name = full_name(path);
    if (name.empty())
        return OS_PATH_NOT_FOUND;
    if (name.size() == 2) {
        *attributes = OS_ATTR_DIRECTORY;
        return OS_OK;
    }
    auto it = files.find(name);
    if (it == files.end())
        return OS_FILE_NOT_FOUND;
    *attributes = it->second.attributes;
    return OS_OK;
}

int os_set_attributes(const char *path, unsigned attributes)
{
    std::string name = full_name(path);
    auto it = files.find(name);
    if (name.empty() || it == files.end())
        return OS_FILE_NOT_FOUND;
    // The directory bit comes from the entry and never from the caller, so a file cannot turn into
    // a directory or back. The request counts only for read-only, hidden and system.
    it->second.attributes = (it->second.attributes & OS_ATTR_DIRECTORY) |
                            (attributes & (OS_ATTR_READ_ONLY | OS_ATTR_HIDDEN | OS_ATTR_SYSTEM));
    return OS_OK;
}

int os_open_read(const char *path, os_file *file)
{
    std::lock_guard<std::mutex> held(file_calls);
    *file = -1;
    std::string name = full_name(path);
    auto it = files.find(name);
    if (name.empty() || it == files.end())
        return OS_FILE_NOT_FOUND;
    if (it->second.attributes & OS_ATTR_DIRECTORY)
        return OS_ACCESS_DENIED;
    *file = next_handle++;
    handles[*file] = {name, 0, false};
    open_handles++;
    return OS_OK;
}

int os_create(const char *path, os_file *file)
{
    *file = -1;
    std::string name = full_name(path);
    if (name.empty() || name.size() == 2 || !is_directory(parent_of(name)))
        return OS_PATH_NOT_FOUND;
    auto it = files.find(name);
    if (it != files.end() && (it->second.attributes & (OS_ATTR_DIRECTORY | OS_ATTR_READ_ONLY)))
        return OS_ACCESS_DENIED;
    changed("create", name);
    // Empties the data alone: an existing file keeps its attributes and its failure settings.
    files[name].data.clear();
    *file = next_handle++;
    handles[*file] = {name, 0, true};
    open_handles++;
    return OS_OK;
}

int os_read(os_file file, void *buf, size_t size, size_t *done)
{
    std::lock_guard<std::mutex> held(file_calls);
    // Counts failed reads and reads of standard input too.
    reads++;
    *done = 0;
    if (file == OS_STDIN) {
        // At the end of the input this is 0, and the call succeeds with nothing read.
        size_t n = std::min(size, input.size() - input_position);
        memcpy(buf, input.data() + input_position, n);
        input_position += n;
        *done = n;
        return OS_OK;
    }
    Handle *h = handle(file);
    if (h == nullptr)
        return OS_INVALID_HANDLE;
    auto it = files.find(h->name);
    if (it == files.end())
        return OS_READ_FAULT;  // deleted while open
    const File &f = it->second;
    // With fail_at 100 and the position at 90, a read of 50 bytes from a long enough file is cut
    // to 10 below; the next one starts at 100 and fails here.
    if (f.fail_at >= 0 && h->position >= static_cast<size_t>(f.fail_at))
        return OS_READ_FAULT;
    const std::string &data = f.data;
    // The comparison comes first because the subtraction would wrap around for a position beyond
    // the end.
    size_t n = h->position < data.size() ? std::min(size, data.size() - h->position) : 0;
    if (f.piece > 0)
        n = std::min(n, f.piece);
    if (f.fail_at >= 0)
        n = std::min(n, static_cast<size_t>(f.fail_at) - h->position);
    memcpy(buf, data.data() + h->position, n);
    h->position += n;
    *done = n;
    return OS_OK;
}

int os_write(os_file file, const void *buf, size_t size, size_t *done)
{
    *done = 0;
    const char *bytes = static_cast<const char *>(buf);
    if (file == OS_STDOUT || file == OS_STDERR) {
        (file == OS_STDOUT ? out : err).append(bytes, size);
        *done = size;
        return OS_OK;
    }
    Handle *h = handle(file);
    if (h == nullptr || !h->writing)
        return OS_ACCESS_DENIED;
    std::string &data = files[h->name].data;
    if (data.size() < h->position)
        data.resize(h->position);
    // Overwrites what overlaps and appends the rest. With 10 bytes of data, 5 bytes written at
    // position 8 replace 2 and leave 13.
    data.replace(h->position, std::min(size, data.size() - h->position), bytes, size);
    h->position += size;
    *done = size;
    return OS_OK;
}

int os_close(os_file file)
{
    std::lock_guard<std::mutex> held(file_calls);
    // A second close finds nothing to erase, so it fails without lowering the count of open
    // handles again.
    if (handles.erase(file) == 0)
        return OS_INVALID_HANDLE;
    open_handles--;
    return OS_OK;
}

int os_seek(os_file file, int32_t offset, int origin, uint32_t *position)
{
    std::lock_guard<std::mutex> held(file_calls);
    Handle *h = handle(file);
    if (h == nullptr)
        return OS_INVALID_HANDLE;
    // An origin out of range can fall into the last case here, but is refused below before the
    // position moves.
    int64_t base = origin == OS_SEEK_SET     ? 0
                   : origin == OS_SEEK_CUR   ? static_cast<int64_t>(h->position)
                   : files[h->name].end >= 0 ? files[h->name].end
                                             : static_cast<int64_t>(files[h->name].data.size());
    // Added in 64 bits, so that the sum cannot overflow before its range is checked. Positions
    // beyond the end of the data are allowed.
    int64_t at = base + offset;
    if (origin < OS_SEEK_SET || origin > OS_SEEK_END || at < 0 || at > INT32_MAX)
        return OS_GENERAL_FAILURE;
    h->position = static_cast<size_t>(at);
    if (position != nullptr)
        *position = static_cast<uint32_t>(at);
    return OS_OK;
}

int os_set_file_time(os_file file, uint16_t, uint16_t)
{
    // A handle opened for reading is refused like an unknown one.
    Handle *h = handle(file);
    if (h == nullptr || !h->writing)
        return OS_INVALID_HANDLE;
    changed("filetime", h->name);
    return OS_OK;
}

bool os_is_console(os_file)
{
    return false;
}

int os_find_first(const char *, unsigned, os_find_data *)
{
    return OS_NO_MORE_FILES;
}

int os_find_next(os_find_data *)
{
    return OS_NO_MORE_FILES;
}

void os_find_close(os_find_data *) {}
