// The drive table and DOS path resolution of the host backend.
//
// System calls (all through host::sys): stat, lstat, realpath, readlink,
// access, opendir, readdir, closedir, chdir; open, ioctl and close for the
// FAT attribute ioctls; and clock_gettime, directly, to tell a settled
// directory from one changed in the current clock tick.
// Left out: DOS devices other than NUL (CON, PRN, AUX...), 8.3 name
// shortening, and DOS's "..." for two levels up (a plain name here).
//
// A DOS path can never leave its drive: every component that reaches the
// host is either a name as written (never empty, ".", ".." or holding '/')
// or a name read from the directory itself, appended to the drive's root.
// Symbolic links inside a drive tree are followed only as far as they stay
// in it: a link whose target, with every link on the way resolved, lies
// outside the drive's directory is to DOS a name that leads nowhere, like a
// missing file or directory. A dangling link is followed to where a file
// created through it would appear, so it cannot place one outside either.
#include "platform/host/drives.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "common/path.h"
#include "platform/host/syscalls.h"
#include "platform/platform.h"

namespace host {

drive_table drives;

namespace {

char fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool has_letter(const std::string &s)
{
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

std::vector<std::string> split_host(const std::string &path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos)
            end = path.size();
        if (end > i)
            parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// "/a/./b/../c" -> "/a/c", for host paths that realpath cannot resolve.
std::string normalize_absolute(const std::string &path)
{
    std::vector<std::string> kept;
    for (const std::string &part : split_host(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    return host_path("/", kept);
}

std::string real_or_normal(const std::string &absolute)
{
    if (char *real = sys.realpath(absolute.c_str(), nullptr)) {
        std::string result = real;
        free(real);
        return result;
    }
    return normalize_absolute(absolute);
}

std::string absolute_from(const std::string &cwd, const std::string &path)
{
    return !path.empty() && path[0] == '/' ? path : join_host(cwd, path);
}

bool valid_name_char(unsigned char c, bool wildcards)
{
    if (c < 0x20)
        return false;
    if (c == '*' || c == '?')
        return wildcards;
    // And ",;=[]", which FAT's short names do not hold either; DOSBox
    // refuses them (error 3), DOSBox-X does not. '+' both accept.
    return strchr("\"<>|:,;=[]", c) == nullptr;
}

// A component as DOS reads it: blanks dropped wherever they stand, the part
// before the dot cut to 8 characters and the part after it to 3, a dot with
// nothing after it dropped ("AURORA.DIRECTORY" is "AURORA.DIR", "TRAIL." is
// "TRAIL"). A second dot makes no name: OS_FILE_NOT_FOUND ("A.B.C",
// "TRAIL.."), as DOSBox and DOSBox-X answer.
int dos_component(std::string *part)
{
    std::string name, extension;
    bool dot = false;
    for (char c : *part) {
        if (c == ' ')
            continue;
        if (c == '.') {
            if (dot)
                return OS_FILE_NOT_FOUND;
            dot = true;
        } else if (!dot) {
            if (name.size() < 8)
                name += c;
        } else if (extension.size() < 3) {
            extension += c;
        }
    }
    *part = extension.empty() ? name : name + "." + extension;
    return OS_OK;
}

bool is_executable_file(const std::string &path)
{
    struct stat st;
    return sys.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           sys.access(path.c_str(), X_OK) == 0;
}

// The host path of the program invoked as INVOKED, the way execvp found it.
std::string invoked_host_path(const char *invoked, const char *path_env,
                              const std::string &host_cwd)
{
    if (invoked[0] == '\0')
        return real_or_normal("/proc/self/exe");
    if (strchr(invoked, '/') != nullptr)
        return absolute_from(host_cwd, invoked);
    // execvp's default when PATH is unset.
    std::string search = path_env != nullptr ? path_env : "/bin:/usr/bin";
    size_t i = 0;
    for (;;) {
        size_t end = search.find(':', i);
        if (end == std::string::npos)
            end = search.size();
        std::string dir = end > i ? search.substr(i, end - i) : ".";
        std::string candidate = absolute_from(host_cwd, join_host(dir, invoked));
        if (is_executable_file(candidate))
            return candidate;
        if (end == search.size())
            break;
        i = end + 1;
    }
    // Started with an argv[0] that names nothing on PATH: the running image's
    // directory, with the name as given.
    std::string self = real_or_normal("/proc/self/exe");
    return join_host(self.substr(0, self.rfind('/')), invoked);
}

}  // namespace

bool equal_fold(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    return *a == *b;
}

std::string join_host(const std::string &dir, const std::string &name)
{
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string host_path(const std::string &root, const std::vector<std::string> &components)
{
    std::string path = root;
    for (const std::string &c : components)
        path = join_host(path, c);
    return path.empty() ? "/" : path;
}

bool within_root(const std::string &root, const std::string &real)
{
    if (root == "/")
        return !real.empty() && real[0] == '/';
    return real.compare(0, root.size(), root) == 0 &&
           (real.size() == root.size() || real[root.size()] == '/');
}

bool leads_within(const std::string &root, const std::string &host)
{
    std::string path = host;
    // As many links as the kernel follows before it gives up with ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        if (char *real = sys.realpath(path.c_str(), nullptr)) {
            bool inside = within_root(root, real);
            free(real);
            return inside;
        }
        // Nothing there, or a dangling link: its directory must be real and
        // inside, and a link is followed on from there.
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        std::string name = path.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return false;
        char *dir = sys.realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), nullptr);
        if (dir == nullptr)
            return false;
        std::string real_dir = dir;
        free(dir);
        std::string where = join_host(real_dir, name);
        if (!within_root(root, where))
            return false;
        struct stat st;
        if (sys.lstat(where.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char target[4096];
        ssize_t n = sys.readlink(where.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
            return false;
        std::string next(target, static_cast<size_t>(n));
        path = next[0] == '/' ? next : join_host(real_dir, next);
    }
    return false;
}

bool is_nul_device(const std::string &component)
{
    return equal_fold(component.substr(0, component.find('.')).c_str(), "NUL");
}

// --- Start-up -------------------------------------------------------------

drive_table read_drive_table(char *const *envp, const std::string &host_cwd)
{
    drive_table table;
    bool any = false;
    for (char *const *e = envp; e != nullptr && *e != nullptr; ++e) {
        const char *s = *e;
        if (strncmp(s, "DOS_DRIVE_", 10) != 0 || s[10] < 'A' || s[10] > 'Z' || s[11] != '=')
            continue;
        mapped_drive &drive = table.drive[s[10] - 'A'];
        // An empty value maps nothing; a repeated name counts once, as getenv sees it.
        if (s[12] == '\0' || drive.mapped)
            continue;
        drive.mapped = true;
        drive.root = real_or_normal(absolute_from(host_cwd, s + 12));
        any = true;
    }
    if (!any) {
        table.drive[2].mapped = true;
        table.drive[2].root = real_or_normal(host_cwd);
    }
    return table;
}

int drive_holding(const drive_table &table, const std::string &host, std::vector<std::string> *rest,
                  bool outermost)
{
    int best = -1;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const mapped_drive &drive = table.drive[d];
        if (!drive.mapped)
            continue;
        if (!within_root(drive.root, host))
            continue;
        size_t length = drive.root.size();
        size_t best_length = best < 0 ? 0 : table.drive[best].root.size();
        if (best < 0 || (outermost ? length < best_length : length > best_length))
            best = d;
    }
    if (best >= 0 && rest != nullptr) {
        const std::string &root = table.drive[best].root;
        *rest = split_host(root == "/" ? host : host.substr(root.size()));
    }
    return best;
}

void select_startup_drive(drive_table &table, const std::string &host_cwd)
{
    std::vector<std::string> rest;
    int d = drive_holding(table, host_cwd, &rest);
    if (d >= 0) {
        table.current = d;
        table.drive[d].cwd = rest;
        return;
    }
    if (table.drive[2].mapped) {
        table.current = 2;
        return;
    }
    for (d = 0; d < DRIVE_COUNT; ++d) {
        if (table.drive[d].mapped) {
            table.current = d;
            return;
        }
    }
}

std::string program_path(drive_table &table, const char *invoked, const char *path_env,
                         const std::string &host_cwd)
{
    std::string host = invoked_host_path(invoked, path_env, host_cwd);
    size_t slash = host.rfind('/');
    // The directory is made real; the name stays as invoked, since a
    // symbolic link's own name selects the product.
    std::string name = host.substr(slash + 1);
    std::string dir = real_or_normal(slash == 0 ? "/" : host.substr(0, slash));
    std::vector<std::string> rest;
    int d = drive_holding(table, dir, &rest);
    if (d < 0) {
        for (d = 0; d < DRIVE_COUNT && table.drive[d].mapped; ++d) {
        }
        if (d == DRIVE_COUNT)
            return host;  // every letter taken
        table.drive[d].mapped = true;
        table.drive[d].root = dir;
        table.drive[d].cwd.clear();
        rest.clear();
    }
    std::string dos(1, static_cast<char>('A' + d));
    dos += ":\\";
    for (const std::string &c : rest)
        dos += c + "\\";
    return dos + name;
}

void enter_current_dir(drive_table &table)
{
    mapped_drive &drive = table.drive[table.current];
    if (!drive.mapped)
        return;
    if (sys.chdir(host_path(drive.root, drive.cwd).c_str()) == 0)
        return;
    drive.cwd.clear();
    sys.chdir(drive.root.c_str());
}

// --- Path resolution ------------------------------------------------------

int parse_path(const drive_table &table, const char *path, dos_path *out, unsigned flags)
{
    const char *p = path;
    int drive = table.current;
    if (path_drive(p) >= 0) {
        drive = path_drive(p);
        p += 2;
    }
    if (drive < 0 || drive >= DRIVE_COUNT || !table.drive[drive].mapped)
        return OS_PATH_NOT_FOUND;

    std::vector<std::string> parts;
    std::string part;
    bool absolute = *p == '\\' || *p == '/';
    for (;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part += *p;
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        bool wildcards = (flags & ALLOW_WILDCARDS) && i + 1 == parts.size();
        for (char c : parts[i])
            if (!valid_name_char(static_cast<unsigned char>(c), wildcards))
                return OS_PATH_NOT_FOUND;
    }

    dos_path result;
    result.drive = drive;
    if (!absolute)
        result.components = table.drive[drive].cwd;
    for (std::string &c : parts) {
        if (c == ".")
            continue;
        if (c == "..") {
            if (!result.components.empty())
                result.components.pop_back();  // DOS stays at the root
            continue;
        }
        if (int error = dos_component(&c))
            return error;
        if (!c.empty())
            result.components.push_back(c);
    }
    *out = result;
    return OS_OK;
}

bool find_name(const std::string &dir, const std::string &name, std::string *found)
{
    struct stat st;
    return find_entry(dir, name, found, &st);
}

// --- The index of each directory's names ----------------------------------
//
// A name looked up without regard to letter case is found in one read of
// its directory; a name that is not there at all (every file about to be
// made) costs the same read, so that unpacking n files would read the
// directory n times. So each directory read is kept as an index of its
// names by their folded spelling, valid while the directory keeps the
// device, inode and modification time it had when read.
//
// A modification time is a clock tick coarse: a change in the same tick as
// the read leaves it as it was. An index read within a tick of its
// directory's last change is racy: it is trusted for what it holds, never
// for what it lacks. The layer's own changes are entered as they are made,
// which makes the index clean again. A program the layer runs may change
// anything: every index is dropped when it has run. (Another process
// changing a directory in the very tick of one of ours goes unseen: DOS runs
// one program at a time.)

namespace {

struct dir_index {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {};
    bool clean = false;
    std::unordered_map<std::string, std::vector<std::string>> names;  // folded -> as on disk
};

std::mutex index_lock;
std::unordered_map<std::string, dir_index> indexes;

std::string folded(const std::string &name)
{
    std::string f = name;
    for (char &c : f)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return f;
}

bool same_stamp(const struct stat &st, const dir_index &x)
{
    return st.st_dev == x.dev && st.st_ino == x.ino && st.st_mtim.tv_sec == x.mtime.tv_sec &&
           st.st_mtim.tv_nsec == x.mtime.tv_nsec;
}

// Whether no change can still hide in the tick of MTIME: 50 ms is coarser
// than any kernel's tick.
bool settled(const struct timespec &mtime)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long long elapsed_ms = (static_cast<long long>(now.tv_sec) - mtime.tv_sec) * 1000 +
                           (now.tv_nsec - mtime.tv_nsec) / 1000000;
    return elapsed_ms > 50;
}

// Reads DIR whole into *X; false when it cannot be read.
bool read_index(const std::string &dir, const struct stat &st, dir_index *x)
{
    DIR *d = sys.opendir(dir.c_str());
    if (d == nullptr)
        return false;
    x->dev = st.st_dev;
    x->ino = st.st_ino;
    x->mtime = st.st_mtim;
    x->clean = settled(st.st_mtim);
    while (struct dirent *entry = sys.readdir(d)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
            x->names[folded(name)].push_back(name);
    }
    sys.closedir(d);
    return true;
}

// The byte-wise lowest of the names that fold to NAME in X; false when
// none does.
bool lowest_match(const dir_index &x, const std::string &name, std::string *found)
{
    auto hit = x.names.find(folded(name));
    if (hit == x.names.end() || hit->second.empty())
        return false;
    *found = hit->second.front();
    for (const std::string &candidate : hit->second)
        if (candidate < *found)
            *found = candidate;
    return true;
}

// Enters a change of the layer's own in DIR's index, if there is one.
void note_change(const std::string &dir, const std::string &name, bool added)
{
    std::lock_guard<std::mutex> hold(index_lock);
    auto it = indexes.find(dir);
    if (it == indexes.end())
        return;
    struct stat st;
    if (sys.stat(dir.c_str(), &st) != 0) {
        indexes.erase(it);
        return;
    }
    std::vector<std::string> &same = it->second.names[folded(name)];
    auto at = std::find(same.begin(), same.end(), name);
    if (added && at == same.end())
        same.push_back(name);
    else if (!added && at != same.end())
        same.erase(at);
    it->second.mtime = st.st_mtim;
    it->second.clean = true;
}

}  // namespace

void note_added(const std::string &dir, const std::string &name)
{
    note_change(dir, name, true);
}

void note_removed(const std::string &dir, const std::string &name)
{
    note_change(dir, name, false);
}

void forget_indexes()
{
    std::lock_guard<std::mutex> hold(index_lock);
    indexes.clear();
}

namespace {

// The entry of DIR that NAME selects without regard to case, by DIR's
// index (read again when DIR has changed).
bool folded_match(const std::string &dir, const std::string &name, std::string *found)
{
    if (!has_letter(name))
        return false;
    struct stat dir_st;
    if (sys.stat(dir.c_str(), &dir_st) != 0)
        return false;
    std::lock_guard<std::mutex> hold(index_lock);
    auto it = indexes.find(dir);
    bool known = it != indexes.end() && same_stamp(dir_st, it->second);
    bool any = known && lowest_match(it->second, name, found);
    if (!any && !(known && it->second.clean)) {
        dir_index fresh;
        if (!read_index(dir, dir_st, &fresh))
            return false;
        any = lowest_match(fresh, name, found);
        indexes[dir] = std::move(fresh);
    }
    return any;
}

}  // namespace

index_answer find_by_index(const std::string &dir, const std::string &name, std::string *found)
{
    struct stat dir_st;
    if (sys.stat(dir.c_str(), &dir_st) != 0)
        return index_answer::UNKNOWN;
    std::lock_guard<std::mutex> hold(index_lock);
    auto it = indexes.find(dir);
    // One read within the tick of the last change may have missed a later
    // change in that tick; read once the tick is past, it is whole.
    if (it == indexes.end() || !same_stamp(dir_st, it->second) ||
        (!it->second.clean && settled(dir_st.st_mtim))) {
        dir_index fresh;
        if (!read_index(dir, dir_st, &fresh))
            return index_answer::UNKNOWN;
        it = indexes.insert_or_assign(dir, std::move(fresh)).first;
    }
    if (!it->second.clean)
        return index_answer::UNKNOWN;
    auto hit = it->second.names.find(folded(name));
    if (hit == it->second.names.end() || hit->second.empty())
        return index_answer::NONE;
    bool exact = std::find(hit->second.begin(), hit->second.end(), name) != hit->second.end();
    if (exact)
        *found = name;
    else
        lowest_match(it->second, name, found);
    return index_answer::FOUND;
}

bool find_entry(const std::string &dir, const std::string &name, std::string *found,
                struct stat *st)
{
    if (sys.lstat(join_host(dir, name).c_str(), st) == 0) {
        *found = name;
        return true;
    }
    return folded_match(dir, name, found) && sys.lstat(join_host(dir, *found).c_str(), st) == 0;
}

int resolve(const drive_table &table, const char *path, resolve_mode want, resolved_path *out,
            unsigned flags)
{
    dos_path parsed;
    if (int error = parse_path(table, path, &parsed, flags))
        return error;

    resolved_path r;
    r.drive = parsed.drive;
    std::string dir = table.drive[parsed.drive].root;
    r.host = r.parent = dir;
    r.exists = true;  // the root, when there are no components
    size_t n = parsed.components.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string &c = parsed.components[i];
        bool last = i + 1 == n;
        if (last) {
            r.parent = dir;
            if (want == resolve_mode::PATTERN) {
                r.components.push_back(c);
                r.host = join_host(dir, c);
                r.exists = false;
                break;
            }
            // Only once its directory is known to exist, so that DOS's
            // "IF EXIST DIR\NUL" tells whether DIR exists.
            if (is_nul_device(c)) {
                r.components.push_back(c);
                r.host = "/dev/null";
                r.nul = true;
                break;
            }
        }
        std::string name;
        struct stat entry;
        // The caller has just missed the name as written, and opens what is
        // found here itself, never through a link: the entry's status is
        // not needed.
        bool caller_opens = last && (flags & LAST_MISSING_AS_WRITTEN) != 0;
        if (caller_opens)
            entry.st_mode = S_IFREG;
        if (!(caller_opens ? folded_match(dir, c, &name) : find_entry(dir, c, &name, &entry))) {
            if (!last)
                return OS_PATH_NOT_FOUND;
            if (want == resolve_mode::EXISTING)
                return OS_FILE_NOT_FOUND;
            r.components.push_back(c);
            r.host = join_host(dir, c);
            r.exists = false;
            break;
        }
        std::string next = join_host(dir, name);
        // Each link is checked where it is met; the entries below a
        // directory that lies inside are inside unless they are links too.
        // One that leads out is a name that is not there: a missing file,
        // or for a name to be created or a directory, a missing path.
        if (S_ISLNK(entry.st_mode) && !leads_within(table.drive[parsed.drive].root, next))
            return last && want == resolve_mode::EXISTING ? OS_FILE_NOT_FOUND : OS_PATH_NOT_FOUND;
        r.components.push_back(name);
        if (!last) {
            struct stat st;
            if (sys.stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return OS_PATH_NOT_FOUND;
        } else {
            r.host = next;
        }
        dir = next;
    }
    *out = r;
    return OS_OK;
}

// --- Attributes and errors ------------------------------------------------

// Hidden and system exist on the host only on FAT volumes (vfat, msdos),
// through the vfat attribute ioctls. Elsewhere they are not represented:
// setting them succeeds and changes nothing, reading never reports them.
bool fat_get_attributes(const std::string &host, bool is_dir, unsigned *attributes)
{
    int fd = sys.open(host.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (is_dir ? O_DIRECTORY : 0), 0);
    if (fd < 0)
        return false;
    __u32 fat = 0;
    bool ok = sys.ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0;
    sys.close(fd);
    if (ok)
        *attributes = fat;
    return ok;
}

int fat_set_attributes(const std::string &host, bool is_dir, unsigned attributes)
{
    int fd = sys.open(host.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (is_dir ? O_DIRECTORY : 0), 0);
    if (fd < 0)
        return -1;
    __u32 fat = attributes;
    int result = 0;
    if (sys.ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat) != 0) {
        int error = errno;
        result = error == ENOTTY || error == ENOSYS || error == EOPNOTSUPP ? -1 : error;
    }
    sys.close(fd);
    return result;
}

unsigned dos_attributes(const std::string &host, const struct stat &st, bool try_fat)
{
    bool is_dir = S_ISDIR(st.st_mode);
    unsigned attributes = is_dir ? OS_ATTR_DIRECTORY : OS_ATTR_ARCHIVE;
    if (!is_dir && !(st.st_mode & S_IWUSR))
        attributes |= OS_ATTR_READ_ONLY;
    unsigned fat;
    if (try_fat && (is_dir || S_ISREG(st.st_mode)) && fat_get_attributes(host, is_dir, &fat))
        attributes = (attributes & (OS_ATTR_DIRECTORY | OS_ATTR_READ_ONLY)) |
                     (fat & (OS_ATTR_HIDDEN | OS_ATTR_SYSTEM | OS_ATTR_ARCHIVE));
    return attributes;
}

int dos_error(int error, int fallback)
{
    switch (error) {
    case ENOENT:
        return OS_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return OS_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
    case EXDEV:
        return OS_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return OS_TOO_MANY_OPEN_FILES;
    case EBADF:
        return OS_INVALID_HANDLE;
    default:
        return fallback;
    }
}

}  // namespace host
