/*
 * Serves the os_ file calls from memory: opening finds a path in fake::files and adds a handle,
 * through which reads, seeks and closes then work. Writes to standard output and error are
 * collected in strings. Opening, reading, seeking and closing share one mutex; reset takes none,
 * so it belongs between runs, when no thread is still using a handle.
 */
#include "fake_platform.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/console.h"
#include "platform/platform.h"

namespace fake {

std::map<std::string, File> files;
std::string out;
std::string err;
int reads;
int open_files;

namespace {

// Points into fake::files, whose map keeps elements in place as others are added. A null file
// marks a closed handle.
struct Handle {
    const File *file = nullptr;
    size_t position = 0;
};

std::vector<Handle> handles;
std::mutex file_calls;

// Handle numbers start at 3, after the standard streams, so 3 is index 0. Callers hold file_calls,
// since an open may move the vector and leave the returned pointer dangling.
Handle *lookup(os_file file)
{
    size_t index = static_cast<size_t>(file) - 3;
    if (file < 3 || index >= handles.size() || handles[index].file == nullptr)
        return nullptr;
    return &handles[index];
}

}  // namespace

void reset()
{
    // Flushed before clearing; text still buffered would otherwise turn up in the next test's
    // output.
    out_flush();
    files.clear();
    handles.clear();
    out.clear();
    err.clear();
    reads = 0;
    open_files = 0;
}

std::string output()
{
    out_flush();
    return out;
}

}  // namespace fake

const bool os_console_crlf = false;

void os_exit(int status)
{
    // Throwing hands control back to the test with the status, where a real exit would end the
    // whole test program.
    throw fake::ExitCalled{status};
}

bool os_is_console(os_file)
{
    return false;
}

int os_open_read(const char *path, os_file *file)
{
    std::lock_guard<std::mutex> held(fake::file_calls);
    auto it = fake::files.find(path);
    if (it == fake::files.end())
        return OS_FILE_NOT_FOUND;
    // Closed slots are not reused, so a stale number never reaches a newer file until reset.
    fake::handles.push_back({&it->second, 0});
    fake::open_files++;
    *file = static_cast<os_file>(fake::handles.size() + 2);
    return OS_OK;
}

int os_create(const char *, os_file *)
{
    return OS_ACCESS_DENIED;
}

int os_read(os_file file, void *buf, size_t size, size_t *done)
{
    std::lock_guard<std::mutex> held(fake::file_calls);
    // Counted before the checks, so failed reads count too.
    fake::reads++;
    *done = 0;
    fake::Handle *handle = fake::lookup(file);
    if (handle == nullptr)
        return OS_INVALID_HANDLE;
    const fake::File &f = *handle->file;
    // With 20 bytes, piece 4 and fail_at 10, large reads deliver 4, 4 and 2 bytes, then fail.
    if (f.fail_at >= 0 && handle->position >= static_cast<size_t>(f.fail_at))
        return OS_READ_FAULT;
    // A seek may leave the position past the data; the inner min then gives 0 bytes instead of
    // wrapping around.
    size_t n = std::min(size, f.data.size() - std::min(handle->position, f.data.size()));
    if (f.piece > 0)
        n = std::min(n, f.piece);
    if (f.fail_at >= 0)
        n = std::min(n, static_cast<size_t>(f.fail_at) - handle->position);
    if (n > 0)
        f.data.copy(static_cast<char *>(buf), n, handle->position);
    handle->position += n;
    *done = n;
    return OS_OK;
}

int os_write(os_file file, const void *buf, size_t size, size_t *done)
{
    const char *text = static_cast<const char *>(buf);
    if (file == OS_STDOUT)
        fake::out.append(text, size);
    else if (file == OS_STDERR)
        fake::err.append(text, size);
    else
        return OS_INVALID_HANDLE;
    *done = size;
    return OS_OK;
}

int os_close(os_file file)
{
    std::lock_guard<std::mutex> held(fake::file_calls);
    fake::Handle *handle = fake::lookup(file);
    if (handle == nullptr)
        return OS_INVALID_HANDLE;
    // The slot stays, keeping other numbers valid, and a second close is refused without lowering
    // open_files again.
    handle->file = nullptr;
    fake::open_files--;
    return OS_OK;
}

int os_seek(os_file file, int32_t offset, int origin, uint32_t *position)
{
    std::lock_guard<std::mutex> held(fake::file_calls);
    fake::Handle *handle = fake::lookup(file);
    if (handle == nullptr)
        return OS_INVALID_HANDLE;
    const fake::File &f = *handle->file;
    // With 10 bytes of data and end 100, a seek to the end reports 100 though reads stop at 10.
    long long base = origin == OS_SEEK_SET   ? 0
                     : origin == OS_SEEK_CUR ? static_cast<long long>(handle->position)
                     : f.end >= 0            ? f.end
                                             : static_cast<long long>(f.data.size());
    long long at = base + offset;
    // Checked before the handle changes, so a refused seek leaves the position as it was.
    if (at < 0 || at > UINT32_MAX)
        return OS_GENERAL_FAILURE;
    handle->position = static_cast<size_t>(at);
    if (position != nullptr)
        *position = static_cast<uint32_t>(at);
    return OS_OK;
}
