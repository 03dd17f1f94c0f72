/*
 * Builds a drive tree on disk and runs programs against it. Tests first fill the tree through put,
 * then start a program; command goes through run, which assembles the environment afresh on each
 * call from the tree, the PATH given and extra_env.
 */
#include "tools_fixture.h"

#include <sys/stat.h>

namespace tools_test {

std::string tool(const std::string &name)
{
    return std::string(TOOLS_BIN_DIR) + "/" + name;
}

DosTree::DosTree()
{
    tree.mkdir("c/work");
}

void DosTree::put(const std::string &relative, const std::string &content, mode_t mode)
{
    tree.write(relative, content);
    // Set apart from the write, so that the umask cannot take bits away from the mode asked for.
    chmod(tree.path(relative).c_str(), mode);
}

void DosTree::put_probe(const std::string &relative)
{
    put(relative, support::read_file(TOOLS_PROBE), 0644);
}

mode_t DosTree::mode_of(const std::string &relative) const
{
    struct stat st;
    // A missing file gives 0, the same as a file with no permission bits.
    if (stat(tree.path(relative).c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

support::RunResult DosTree::run(const std::string &program, const std::vector<std::string> &args,
                                const std::string &cwd, const std::vector<std::string> &path)
{
    support::RunOptions options;
    options.args = args;
    options.cwd = tree.path(cwd);
    support::unset_drives(options);
    options.env["DOS_DRIVE_C"] = tree.path("c");
    options.env["COMSPEC"] = tool("command");
    std::string joined;
    for (const std::string &dir : path) {
        if (!joined.empty())
            joined += ':';
        // {"c/bin", "/usr/bin"} becomes the tree's own c/bin, a colon, then /usr/bin unchanged.
        joined += dir[0] == '/' ? dir : tree.path(dir);
    }
    options.env["PATH"] = joined;
    // Applied last, so a test's entry replaces even PATH, COMSPEC or DOS_DRIVE_C set above.
    for (auto &[name, value] : extra_env)
        options.env[name] = value;
    return support::run(program, options);
}

support::RunResult DosTree::command(const std::string &text, const std::vector<std::string> &path,
                                    const std::string &cwd)
{
    return run(tool("command"), {"/c", text}, cwd, path);
}

}  // namespace tools_test
