// write_loader_batch on its own: a batch file the disk cannot take whole is
// not reported as written, and no directory length overruns a line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_disk.h"
#include "unit_stubs.h"

namespace {

using host_disk::faults;

class LoaderBatchUnit : public HostDisk {
  protected:
    void SetUp() override
    {
        HostDisk::SetUp();
        tree_.mkdir("c/prog");
        state = InstallState{};
        strcpy(state.program_dir, "c:\\prog\\");
        strcpy(state.program_dir_bare, "c:\\prog");
        strcpy(state.show_dir, "c:\\shows\\");
        strcpy(state.program_name, "470au");
        strcpy(state.self_name, "auinstal");
        state.product_type = 3;
        state.force = 1;  // no hint on standard output
    }

    int run_step()
    {
        try {
            write_loader_batch();
        } catch (const ExitCalled &e) {
            return e.status;
        }
        return 0;
    }
};

TEST_F(LoaderBatchUnit, FullDiskEndsWithCode8)
{
    // Cut in the first buffer, at a buffer's edge and near the end.
    for (size_t room : {0, 10, 512, 1300}) {
        SCOPED_TRACE(room);
        faults.room = room;
        host_disk::forget_output();
        EXPECT_EQ(run_step(), 8);
        EXPECT_EQ(host_disk::dots(), 0);
    }
    faults.room = static_cast<size_t>(-1);
    host_disk::forget_output();
    EXPECT_EQ(run_step(), 0);
    EXPECT_EQ(host_disk::dots(), 1);
    EXPECT_EQ(tree_.read("c/prog/aurora.bat").size(), 1320u);
}

TEST_F(LoaderBatchUnit, LongestDirectoriesStayWhole)
{
    // Levels of 8 characters, the longest names DOS keeps.
    auto levels = [](size_t length, char c, char separator) {
        std::string path;
        while (path.size() < length)
            path += path.size() % 9 == 8 ? separator : c;
        return path;
    };
    std::string program = "c:\\" + levels(63, 'p', '\\') + "\\";
    std::string show = "c:\\" + levels(66, 's', '\\') + "\\";
    tree_.mkdir("c/" + levels(63, 'p', '/'));
    strcpy(state.program_dir, program.c_str());
    strcpy(state.program_dir_bare, program.substr(0, program.size() - 1).c_str());
    strcpy(state.show_dir, show.c_str());
    EXPECT_EQ(run_step(), 0);
    std::string batch = tree_.read("c/" + levels(63, 'p', '/') + "/aurora.bat");
    EXPECT_NE(batch.find("\r\n" + program + "470au " + show + "\r\n"), std::string::npos);
    EXPECT_NE(batch.find("\r\n" + program + "introvue 470au.vin\r\n"), std::string::npos);
}

}  // namespace
