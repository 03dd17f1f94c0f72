// Drives that are FAT disk images under DOSBox (Machine::use_image): what
// DOSBox's FAT driver does with attributes, which decides the scenario rows
// about read-only files that can run on the DOS build, and what the harness
// reads back.
#include <gtest/gtest.h>

#include "tests/dosbox/dosbox_harness.h"

namespace {

using dosbox::ATTR_HIDDEN;
using dosbox::ATTR_READ_ONLY;
using dosbox::host_newlines;
using dosbox::Machine;
using dosbox::Outcome;

class DosBoxImages : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string why;
        if (dosbox::find_dosbox(&why).empty())
            GTEST_SKIP() << why;
        std::filesystem::copy_file(dosbox::harness_programs() / "PROBE.EXE",
                                   machine.harness_dir() / "PROBE.EXE");
    }

    Machine machine;
};

// What PROBE attrs shows for a file whose bits are BITS (with the archive
// bit, as mtools writes files).
std::string probed(const std::string &name, unsigned bits)
{
    std::string with_archive = std::to_string(bits | 0x20);
    return name + "\nbits " + with_archive + "\nclear 0\nbits after clear " + with_archive +
           "\nopen 0\ncreate 0\ncontent [new]\nrename 0\ndelete 0\nbits after delete 2\n";
}

// The bits set beforehand are reported and stay whatever AX=4301h asks,
// but nothing refuses to overwrite, rename or delete a read-only file: INT
// 21h goes straight to the FAT driver, which checks no attribute (only the
// shell's DEL passes over read-only files). So on the DOS build a
// read-only file is refused only where the program asks AX=4300h itself.
TEST_F(DosBoxImages, ReportAttributesSetBeforehandButRefuseNothing)
{
    for (char letter : {'A', 'C'}) {
        std::string root = std::string(1, letter) + ":\\";
        machine.use_image(letter);
        for (const char *name : {"RO.TXT", "HIDDEN.TXT", "PLAIN.TXT", "KEPT.TXT", "SUB\\DEEP.TXT"})
            machine.write_file(root + name, "old");
        machine.set_attributes(root + "RO.TXT", ATTR_READ_ONLY);
        machine.set_attributes(root + "HIDDEN.TXT", ATTR_READ_ONLY | ATTR_HIDDEN);
        machine.set_attributes(root + "KEPT.TXT", ATTR_READ_ONLY | ATTR_HIDDEN);
        machine.set_attributes(root + "SUB\\DEEP.TXT", ATTR_READ_ONLY);
    }
    for (char letter : {'A', 'C'}) {
        dosbox::RunOptions options;
        options.current_dir = std::string(1, letter) + ":\\";
        Outcome run = machine.run("Y:\\PROBE.EXE", "attrs RO.TXT HIDDEN.TXT PLAIN.TXT", options);
        ASSERT_EQ(run.problem, "") << run.log;
        EXPECT_EQ(host_newlines(run.out), probed("RO.TXT", ATTR_READ_ONLY) +
                                              probed("HIDDEN.TXT", ATTR_READ_ONLY | ATTR_HIDDEN) +
                                              probed("PLAIN.TXT", 0))
            << letter;
        // What the image holds afterwards, read back with mtools.
        EXPECT_EQ(dosbox::snapshot(machine.drive(letter), false),
                  (std::map<std::string, std::string>{
                      {"KEPT.TXT", "old"}, {"SUB/", ""}, {"SUB/DEEP.TXT", "old"}}))
            << letter;
        EXPECT_EQ(machine.attributes(letter),
                  (std::map<std::string, unsigned>{{"KEPT.TXT", ATTR_READ_ONLY | ATTR_HIDDEN},
                                                   {"SUB/DEEP.TXT", ATTR_READ_ONLY}}))
            << letter;
    }
}

// DOSBox damages an image that fills up: the harness never starts a run on
// one that its files would fill past half, and says why.
TEST_F(DosBoxImages, AreNeverFilledPastHalf)
{
    machine.use_image('A');
    machine.write_file("A:\\BIG.DAT", std::string(800 * 1024, 'x'));
    Outcome run = machine.run("Y:\\PROBE.EXE", "exit 0");
    EXPECT_NE(run.problem.find("takes more than half of a 1457664-byte image"), std::string::npos)
        << run.problem;
    EXPECT_EQ(run.exit_code, -1);
}

}  // namespace
