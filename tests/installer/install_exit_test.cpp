// install_exit for every code, also those no step of a run passes: the
// message of the table, or the abnormal end for any other code, and the
// code as exit status.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "installer/installer.h"
#include "support.h"

InstallState state;
// The run's log is not linked here: install_exit on its own writes none.
char log_reason[REASON_SIZE];
void log_run(int, const char *) {}
bool log_ready;
void plan_line(const char *, ...) {}
bool log_would_record()
{
    return false;
}

namespace {

struct Case {
    int code;
    int status;  // as the exit status reaches the parent
    const char *output;
};

TEST(InstallExit, PrintsTheMessageOfItsCodeAndEndsWithIt)
{
    const Case cases[] = {
        {0, 0, "\nInstall successfull.\n"},
        {1, 1, "\n\n"},
        {7, 7, "\nError: Cannot copy files in program directory.\n"},
        {8, 8, "\nError: Cannot create program loader batch file.\n"},
        {9, 9, "\nError: program has abnormally terminated.\n"},
        {100, 100, "\nError: program has abnormally terminated.\n"},
        {-1, 255, "\nError: program has abnormally terminated.\n"},
    };
    for (const Case &c : cases) {
        support::TempTree tree;
        std::string out = tree.path("out.txt");
        EXPECT_EXIT(
            {
                int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, 1);
                install_exit(c.code);
            },
            ::testing::ExitedWithCode(c.status), "")
            << "code " << c.code;
        EXPECT_EQ(support::read_file(out), c.output) << "code " << c.code;
    }
}

}  // namespace
