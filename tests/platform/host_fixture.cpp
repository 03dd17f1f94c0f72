/*
 * Builds a temporary directory tree for a test, points the drive variables into it and undoes the
 * process-wide changes afterwards. SetUp records the environment, working directory and umask that
 * TearDown puts back, so a derived SetUp must call it before anything else here. The file helpers
 * turn names relative to the tree into host paths through path().
 */
#include "host_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/host.h"
#include "platform/host/syscalls.h"
#include "support.h"

namespace fs = std::filesystem;

void HostTest::SetUp()
{
    saved_cwd_ = host_cwd();
    std::vector<std::string> names = {"COMSPEC", "PATH", "PLATFORM_RECORD"};
    for (char c = 'A'; c <= 'Z'; ++c)
        names.push_back(std::string("DOS_DRIVE_") + c);
    for (const std::string &name : names) {
        const char *value = getenv(name.c_str());
        // The flag tells an unset variable from one set to an empty string; TearDown unsets the
        // former.
        saved_env_[name] = {value != nullptr, value != nullptr ? value : ""};
    }
    std::string pattern = (fs::temp_directory_path() / "platform-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    // With links in the temporary path resolved, path() agrees with the names getcwd reports.
    root_ = fs::canonical(pattern).string();
    // A file created with mode 0666 now gets 0644, whatever the caller's umask.
    saved_umask_ = umask(022);
}

void HostTest::TearDown()
{
    host::reset_syscalls();
    umask(saved_umask_);
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    for (const auto &[name, saved] : saved_env_) {
        if (saved.first)
            setenv(name.c_str(), saved.second.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ec;
    // Owner access is added before the iterator steps into a directory, so entries a test made
    // read-only can be removed. Links are skipped because permissions() would change their target.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

std::string HostTest::path(const std::string &relative) const
{
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void HostTest::write(const std::string &relative, const std::string &content) const
{
    fs::create_directories(fs::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << content;
}

std::string HostTest::read(const std::string &relative) const
{
    return support::slurp(path(relative));
}

void HostTest::mkdir(const std::string &relative) const
{
    fs::create_directories(path(relative));
}

bool HostTest::exists(const std::string &relative) const
{
    struct stat st;
    // lstat does not follow links, so a dangling link exists here.
    return lstat(path(relative).c_str(), &st) == 0;
}

unsigned HostTest::mode(const std::string &relative) const
{
    struct stat st;
    if (stat(path(relative).c_str(), &st) != 0)
        return ~0u;
    return st.st_mode & 07777;
}

void HostTest::chmod(const std::string &relative, unsigned mode) const
{
    ASSERT_EQ(::chmod(path(relative).c_str(), mode), 0);
}

void HostTest::set_drive_env(const std::vector<std::pair<char, std::string>> &drives) const
{
    for (char c = 'A'; c <= 'Z'; ++c)
        unsetenv((std::string("DOS_DRIVE_") + c).c_str());
    for (const auto &[letter, value] : drives) {
        // "@c" becomes root_ + "/c", and "@" alone the tree itself.
        std::string text = !value.empty() && value[0] == '@' ? path(value.substr(1)) : value;
        setenv((std::string("DOS_DRIVE_") + letter).c_str(), text.c_str(), 1);
    }
}

void HostTest::start(const std::vector<std::pair<char, std::string>> &drives,
                     const std::string &cwd)
{
    set_drive_env(drives);
    mkdir(cwd);
    ASSERT_EQ(chdir(path(cwd).c_str()), 0);
    host_load_drives();
}

void HostTest::start_cd()
{
    // start() creates only the directory it changes to, "c".
    mkdir("d");
    start({{'C', "@c"}, {'D', "@d"}}, "c");
}

std::string HostTest::host_cwd()
{
    char buf[4096];
    return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}
