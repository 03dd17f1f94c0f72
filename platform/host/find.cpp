// Directory search of the host backend.
//
// System calls (through host::sys): opendir, readdir, closedir, lstat,
// stat; open, ioctl and close for the FAT attribute ioctls; realpath and
// readlink where an entry is a symbolic link.
// Left out: the "." and ".." entries DOS lists in a subdirectory (the
// programs skip them anyway), volume labels, entries that are neither
// files nor directories (devices, sockets, pipes, dangling links), and
// symbolic links that lead out of the drive's directory, which no other
// service of the layer would find either.
//
// Wildcards follow DOS: a name is its base and its extension (split at the
// last dot) and the pattern's two halves match them separately; '?' matches
// one character or the end of its half, and '*' matches the rest of its
// half, whatever follows it there. So "*.*" matches every name, "*" and
// "*." only names without an extension. Letter case does not matter.
//
// The names are read when the search starts and listed in byte order; each
// one's status is taken when it is returned. A search lives in a small
// table; os_find_data::state holds its slot. A program that abandons
// searches without closing them loses only the oldest, which then ends.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/drives.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

using host::sys;

namespace {

enum { SLOTS = 16, NAME_MAX_DOS = sizeof(os_find_data::name) - 1 };
const uint32_t MAGIC = 0x444E4946;  // "FIND"

struct search_slot {
    bool used = false;
    uint32_t generation = 0;
    uint64_t last_use = 0;
    std::string dir;
    std::string root;  // the drive's, which links must not leave
    std::vector<std::string> names;
    size_t next = 0;
    unsigned attributes = 0;
    bool fat = false;
};

search_slot searches[SLOTS];
uint32_t generations;
uint64_t use_counter;

struct search_state {
    uint32_t magic, slot, generation;
};
static_assert(sizeof(search_state) <= sizeof(os_find_data::state), "the search state must fit");

char fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool match_half(const char *name, size_t name_length, const char *pattern, size_t pattern_length)
{
    for (size_t i = 0;; ++i) {
        if (i >= pattern_length)
            return i >= name_length;
        char p = pattern[i];
        if (p == '*')
            return true;
        if (p == '?')
            continue;  // a character, or the end of the half
        if (i >= name_length || fold(p) != fold(name[i]))
            return false;
    }
}

bool dos_match(const std::string &name, const std::string &pattern)
{
    size_t name_dot = name.rfind('.'), pattern_dot = pattern.rfind('.');
    size_t name_base = name_dot == std::string::npos ? name.size() : name_dot;
    size_t pattern_base = pattern_dot == std::string::npos ? pattern.size() : pattern_dot;
    const char *name_ext =
        name.c_str() + (name_dot == std::string::npos ? name.size() : name_dot + 1);
    const char *pattern_ext =
        pattern.c_str() + (pattern_dot == std::string::npos ? pattern.size() : pattern_dot + 1);
    return match_half(name.c_str(), name_base, pattern.c_str(), pattern_base) &&
           match_half(name_ext, strlen(name_ext), pattern_ext, strlen(pattern_ext));
}

search_slot *search_of(os_find_data *found)
{
    search_state state;
    memcpy(&state, found->state, sizeof state);
    if (state.magic != MAGIC || state.slot >= SLOTS)
        return nullptr;
    search_slot &search = searches[state.slot];
    if (!search.used || search.generation != state.generation)
        return nullptr;
    return &search;
}

void release(search_slot &search)
{
    search.used = false;
    search.names.clear();
    search.names.shrink_to_fit();
}

int next_entry(search_slot &search, os_find_data *found)
{
    search.last_use = ++use_counter;
    while (search.next < search.names.size()) {
        const std::string &name = search.names[search.next++];
        std::string path = host::join_host(search.dir, name);
        struct stat st;
        if (sys.lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode) &&
            (!host::leads_within(search.root, path) || sys.stat(path.c_str(), &st) != 0))
            continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            continue;
        unsigned attributes = host::dos_attributes(path, st, search.fat);
        // Plain files always; hidden, system and directories only when asked for.
        unsigned special = attributes & (OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_DIRECTORY);
        if (special & ~search.attributes)
            continue;
        memcpy(found->name, name.c_str(), name.size() + 1);
        found->attributes = attributes;
        found->size = static_cast<uint64_t>(st.st_size) > UINT32_MAX
                          ? UINT32_MAX
                          : static_cast<uint32_t>(st.st_size);
        return OS_OK;
    }
    release(search);
    found->name[0] = '\0';
    return OS_NO_MORE_FILES;
}

}  // namespace

int os_find_first(const char *pattern, unsigned attributes, os_find_data *found)
{
    memset(found->state, 0, sizeof found->state);
    found->name[0] = '\0';
    host::resolved_path r;
    if (int error = host::resolve(host::drives, pattern, host::resolve_mode::PATTERN, &r,
                                  host::ALLOW_WILDCARDS))
        return error;
    if (r.components.empty())
        return OS_NO_MORE_FILES;  // a bare root names no entry
    const std::string &wanted = r.components.back();

    DIR *dir = sys.opendir(r.parent.c_str());
    if (dir == nullptr)
        return OS_PATH_NOT_FOUND;
    std::vector<std::string> names;
    while (struct dirent *entry = sys.readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name.size() > NAME_MAX_DOS)
            continue;
        if (dos_match(name, wanted))
            names.push_back(name);
    }
    sys.closedir(dir);
    if (names.empty())
        return OS_NO_MORE_FILES;
    std::sort(names.begin(), names.end());

    search_slot *slot = &searches[0];
    for (search_slot &s : searches) {
        if (!s.used) {
            slot = &s;
            break;
        }
        if (s.last_use < slot->last_use)
            slot = &s;
    }
    search_slot &search = *slot;
    search.used = true;
    search.generation = ++generations;
    search.dir = r.parent;
    search.root = host::drives.drive[r.drive].root;
    search.names.swap(names);
    search.next = 0;
    search.attributes = attributes;
    unsigned ignored;
    search.fat = host::fat_get_attributes(r.parent, true, &ignored);

    search_state state = {MAGIC, static_cast<uint32_t>(slot - searches), search.generation};
    memcpy(found->state, &state, sizeof state);
    return next_entry(search, found);
}

int os_find_next(os_find_data *found)
{
    search_slot *search = search_of(found);
    if (search == nullptr) {
        found->name[0] = '\0';
        return OS_NO_MORE_FILES;
    }
    return next_entry(*search, found);
}

void os_find_close(os_find_data *found)
{
    if (search_slot *search = search_of(found))
        release(*search);
    memset(found->state, 0, sizeof found->state);
}
