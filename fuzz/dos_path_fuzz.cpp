// The host backend's DOS path resolver over a real directory tree: C: with
// D: nested inside it and a sibling directory whose name starts like C:'s.
// Whatever the path, and whatever current directories earlier paths set, a
// resolved name lies inside its drive's directory, is made of names that
// are neither empty nor "." nor "..", and the canonical name is on a mapped
// drive.
//
// Input: one byte (bit 0-1 the current drive: C: or D:; bits 2-3 what is
// wanted of the last path), then NUL-separated paths: each but the last is
// made the current directory of its drive when it names one.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/drives.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string top;  // holds c/, c-side/ and secret.txt
host::drive_table table;

void make_tree()
{
    std::string base = (fs::temp_directory_path() / "dos-path-fuzz-XXXXXX").string();
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        abort();
    top = fs::canonical(buf.data()).string();
    for (const char *dir : {"c", "c/x", "c/x/y", "c/Mixed", "c/d", "c/d/inner", "c-side"})
        fs::create_directories(top + "/" + dir);
    for (const char *file : {"c/file.txt", "c/x/Y.TXT", "c/d/inner/z.dat", "c-side/secret.txt",
                             "secret.txt", "c/...", "c/nul.txt"}) {
        FILE *f = fopen((top + "/" + file).c_str(), "w");
        if (f != nullptr)
            fclose(f);
    }
    atexit([] {
        std::error_code ec;
        fs::remove_all(top, ec);
    });
}

bool inside(const std::string &path, const std::string &root)
{
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The deepest part of PATH that exists, made real, must still be inside.
void check_real(const std::string &path, const std::string &root)
{
    std::string p = path;
    while (!p.empty()) {
        char *real = realpath(p.c_str(), nullptr);
        if (real != nullptr) {
            bool ok = inside(real, root);
            free(real);
            if (!ok)
                abort();
            return;
        }
        p = p.substr(0, p.rfind('/'));
    }
}

void check_components(const std::vector<std::string> &components)
{
    for (const std::string &c : components)
        if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos ||
            c.find('\\') != std::string::npos || c.find('\0') != std::string::npos)
            abort();
}

void check_resolved(const host::resolved_path &r)
{
    if (r.drive != 2 && r.drive != 3)
        abort();
    const std::string &root = table.drive[r.drive].root;
    check_components(r.components);
    if (r.nul) {
        if (r.host != "/dev/null")
            abort();
        return;
    }
    if (!inside(r.host, root) || !inside(r.parent, root))
        abort();
    if (host::host_path(root, r.components) != r.host)
        abort();
    check_real(r.host, root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    make_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    table = host::drive_table();
    table.drive[2].mapped = true;
    table.drive[2].root = top + "/c";
    table.drive[3].mapped = true;
    table.drive[3].root = top + "/c/d";
    table.current = (data[0] & 1) ? 3 : 2;
    int want_bits = (data[0] >> 2) & 3;
    host::resolve_mode want = want_bits == 0   ? host::resolve_mode::EXISTING
                              : want_bits == 1 ? host::resolve_mode::PARENT
                                               : host::resolve_mode::PATTERN;
    unsigned flags = want == host::resolve_mode::PATTERN ? host::ALLOW_WILDCARDS : 0;

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> paths;
    size_t start = 0;
    for (;;) {
        size_t nul = text.find('\0', start);
        paths.push_back(
            text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
        if (nul == std::string::npos)
            break;
        start = nul + 1;
    }

    for (size_t i = 0; i < paths.size(); i++) {
        bool last = i + 1 == paths.size();
        host::dos_path parsed;
        if (host::parse_path(table, paths[i].c_str(), &parsed, last ? flags : 0) == OS_OK) {
            if (parsed.drive != 2 && parsed.drive != 3)
                abort();
            check_components(parsed.components);
        }
        host::resolved_path r;
        int error = host::resolve(table, paths[i].c_str(),
                                  last ? want : host::resolve_mode::EXISTING, &r, last ? flags : 0);
        if (error != OS_OK)
            continue;
        check_resolved(r);
        struct stat st;
        if (!last && !r.nul && stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            table.drive[r.drive].cwd = r.components;  // as os_change_dir keeps it
    }

    // The canonical name, through the layer's own drive table.
    host::drives = table;
    char name[OS_TRUE_NAME_MAX];
    if (os_true_name(paths.back().c_str(), name, sizeof name) == OS_OK) {
        if (name[0] != 'C' && name[0] != 'D')
            abort();
        if (name[1] != ':' || (name[2] != '\\' && name[2] != '/'))
            abort();
        for (const char *p = name; *p != '\0'; p++)
            if (*p >= 'a' && *p <= 'z')
                abort();
    }
    return 0;
}
