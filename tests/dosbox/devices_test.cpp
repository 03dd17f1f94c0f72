// DOS device names where a file is meant. DOS opens a device for any name
// whose base is a device's, whatever its extension or directory: reading
// CON waits for keys, and a printer or serial port may never answer. The
// DOS build refuses every one as a file that cannot be opened. On the host
// they are ordinary names that no file has, and NUL is refused there too,
// so both builds agree.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/dosbox/dosbox_harness.h"
#include "tests/dosbox/two_builds.h"

namespace {

namespace fs = std::filesystem;

TEST(DosDevices, VerifileReportsEachAsUnopenableAndEnds)
{
    std::string why;
    if (dosbox::find_dosbox(&why).empty())
        GTEST_SKIP() << why;
    if (!fs::exists(dosbox::product_programs() / "VERIFILE.EXE"))
        GTEST_SKIP() << "VERIFILE.EXE is not part of this DOS build";

    const char *const devices[] = {"CON", "NUL", "PRN", "CON.TXT", "aux", "lpt1.dat", "SUB\\NUL"};
    builds::Scenario s;
    s.name = "verifile device names";
    s.program = "verifile";
    s.current_dir = "C:\\PROD";
    s.files["C:\\PROD\\abc.txt"] = "abc";
    s.files["C:\\PROD\\SUB\\x.txt"] = "";
    std::string list = "9618 abc.txt\r\n";
    std::string err;
    for (const char *name : devices) {
        list += std::string("0 ") + name + "\r\n";
        err += std::string("Unable to open file ") + name + "\n";
    }
    list += "9618 abc.txt\r\n";
    s.files["C:\\PROD\\crcfile.crc"] = list;

    builds::Runs runs = builds::run_both(s);
    ASSERT_EQ(runs.dos.problem, "") << "the DOS run did not end";
    EXPECT_EQ(builds::differences(runs.host, runs.dos), "");
    EXPECT_EQ(runs.dos.out,
              "Verifile  V1.0\nCopyright (c) Lumarc Lighting. All rights reserved.\n\n"
              "[1]\r[9]\r[9] files checked\n");
    EXPECT_EQ(runs.dos.err, err);
    EXPECT_EQ(runs.dos.exit_code, 1);
}

}  // namespace
