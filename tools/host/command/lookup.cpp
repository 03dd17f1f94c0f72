// Finding the program a command names, by the rules at the top of
// command.cpp. Each name is looked up as the platform layer looks up every
// name (the exact name first, else the byte-wise lowest of those equal to
// it without regard to case), and a DOS path is resolved by the layer
// itself, so names mean here what they mean to the programs.
#include "tools/host/command/lookup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/text.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "tools/host/command/parse.h"
#include "tools/host/host_tool.h"

namespace {

// What follows the name's drive and directory.
std::string last_component(const std::string &name)
{
    size_t start = name.find_last_of("\\/:");
    return name.substr(start == std::string::npos ? 0 : start + 1);
}

bool has_directory(const std::string &name)
{
    return name.find_first_of("\\/:") != std::string::npos;
}

// The host path of an existing file named by a DOS path, or "".
std::string resolve_existing(const std::string &dos_path)
{
    std::string path;
    if (host_resolve(dos_path.c_str(), &path) != OS_OK || !is_plain_file(path))
        return "";
    return path;
}

// The file NAME in host directory DIR, as the platform layer picks it among
// names that DOS cannot tell apart. "" when there is none.
std::string find_in_directory(const std::string &dir, const std::string &name)
{
    std::string found;
    if (!host_find_name(dir, name, &found))
        return "";
    std::string path = dir + "/" + found;
    return is_plain_file(path) ? path : "";
}

const char *const program_extensions[] = {".com", ".exe", ".bat"};

bool has_program_extension(const std::string &name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    for (const char *e : program_extensions)
        if (text_equal_fold(name.c_str() + dot, e))
            return true;
    return false;
}

}  // namespace

std::string current_directory()
{
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string absolute(const std::string &path)
{
    return !path.empty() && path[0] == '/' ? path : current_directory() + "/" + path;
}

std::string find_program(const std::string &name)
{
    std::vector<std::string> candidates;
    if (last_component(name).find('.') != std::string::npos) {
        if (!has_program_extension(name))
            return "";
        candidates.push_back(name);
    } else {
        for (const char *e : program_extensions)
            candidates.push_back(name + e);
    }
    if (has_directory(name)) {
        for (const std::string &c : candidates) {
            std::string path = resolve_existing(c);
            if (!path.empty())
                return path;
        }
        return "";
    }
    std::vector<std::string> dirs{current_directory()};
    if (const char *path = std::getenv("PATH")) {
        std::string list = path;
        size_t start = 0;
        for (;;) {
            size_t colon = list.find(':', start);
            std::string dir = list.substr(start, colon - start);
            if (!dir.empty())
                dirs.push_back(absolute(dir));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (const std::string &dir : dirs)
        for (const std::string &c : candidates) {
            std::string found = find_in_directory(dir, c);
            if (!found.empty())
                return found;
        }
    return "";
}

bool is_nul(const std::string &dos_path)
{
    return host_is_nul_device(last_component(dos_path));
}

program_kind kind_of(const std::string &path)
{
    unsigned char magic[4] = {0, 0, 0, 0};
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return NOT_RUNNABLE;
    size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
        return HOST_PROGRAM;
    if (n >= 2 && magic[0] == 'M' && magic[1] == 'Z')
        return DOS_PROGRAM;
    return NOT_RUNNABLE;
}

bool is_batch(const std::string &path)
{
    return lower(path.substr(path.size() >= 4 ? path.size() - 4 : 0)) == ".bat";
}
