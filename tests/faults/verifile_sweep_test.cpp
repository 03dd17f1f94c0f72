// verifile with a failure at every call position: it must never pass a list
// whose files it could not read whole, and it changes no file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support.h"
#include "sweep.h"
#include "tests/verifier/reference.h"

namespace faults {
namespace {

const std::vector<std::string> VERIFILE_KINDS = {"open", "read", "close"};
// On worker threads verifile also measures files and moves to their spans,
// and reads its settings (VERIFILE_THREADS, VERIFILE_SPAN) from the
// environment.
const std::vector<std::string> VERIFILE_THREADS_KINDS = {"open", "read", "close", "seek", "env"};

using reference::checksum;

std::string hex(uint16_t v)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%04x", v);
    return buf;
}

std::string pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return s;
}

struct Scenario {
    const char *title;
    std::map<std::string, std::string> files;
    std::string list;
    int status;  // without a fault
};

// Files over block boundaries, an empty file, names spelled several ways,
// and a list long enough to take several reads.
Scenario all_match()
{
    Scenario s{"verifile-match", {}, "", 0};
    s.files = {{"abc.txt", "abc"},          {"digits.txt", "123456789"},
               {"empty.dat", ""},           {"block.dat", pattern(16384)},
               {"big.dat", pattern(40000)}, {"sub/inner.txt", "inside"}};
    for (const auto &[name, content] : s.files) {
        std::string dos = name == "sub/inner.txt" ? "sub\\inner.txt" : name;
        s.list += hex(checksum(content)) + "  " + dos + "  as shipped\r\n";
    }
    for (const char *other :
         {"ABC.TXT", "c:abc.txt", "C:\\abc.txt", ".\\abc.txt", "sub\\..\\abc.txt"})
        s.list += "0x" + hex(checksum("abc")) + " " + other + "  the same file again\r\n";
    s.list += hex(checksum(pattern(40000))) + " big.dat\r\n";
    s.list += hex(checksum("123456789")) + " digits.txt";  // no line end
    return s;
}

// A file that differs, missing files listed with 0 and with a checksum,
// an incomplete line and a long one.
Scenario mixed()
{
    Scenario s{"verifile-mixed", {}, "", 1};
    s.files = {{"abc.txt", "abc"}, {"a.txt", "a"}, {"big.dat", pattern(20000)}};
    s.list = hex(checksum("abc")) + " abc.txt\n" + "1111 a.txt\n" + "0 gone.txt\n" +
             "1234 gone.txt\n" + "39d9\n" + hex(checksum(pattern(20000))) + " big.dat" +
             std::string(90, ' ') + "x\n" + hex(checksum("abc")) + " abc.txt\n";
    return s;
}

class VerifileCase : public Case {
  public:
    // THREADS: the host build's verifile on four threads, in spans of one
    // block, so that a file of three blocks is cut in two.
    VerifileCase(const Scenario &s, bool threads) : scenario_(s), threads_(threads)
    {
        for (const auto &[name, content] : s.files)
            tree_.write("c/" + name, content);
        tree_.write("c/crcfile.crc", s.list);
        before_ = snapshot(tree_.path("c"));
    }

    support::RunResult run(support::RunOptions options) override
    {
        options.env["DOS_DRIVE_C"] = tree_.path("c");
        options.cwd = tree_.path("c");
        if (!threads_)
            return support::run(fault_program("verifile"), options);
        options.env["VERIFILE_THREADS"] = "4";
        options.env["VERIFILE_SPAN"] = "16384";
        return support::run(fault_program("verifile-threads"), options);
    }

    void check(const support::RunResult &r, const Log &log) override
    {
        EXPECT_TRUE(r.status == 0 || r.status == 1);
        bool list_unopened = log.any_fault(
            [](const Fault &f) { return f.kind == "open" && lower(f.what) == "crcfile.crc"; });
        // Anything that could not be read whole, the list or a listed file,
        // must fail the check.
        bool unread =
            log.any_fault([](const Fault &f) { return f.kind == "open" || f.kind == "read"; });
        if (unread || scenario_.status != 0)
            EXPECT_EQ(r.status, 1) << "a failed check passed";
        if (list_unopened) {
            EXPECT_EQ(r.err, "Unable to open crcfile.crc\n");
        } else {
            const std::string summary = " files checked\n";
            EXPECT_TRUE(r.out.size() > summary.size() &&
                        r.out.compare(r.out.size() - summary.size(), summary.size(), summary) == 0)
                << "no summary line";
        }
        for (const Fault &f : log.faults) {
            if ((f.kind == "open" || f.kind == "read") && lower(f.what) != "crcfile.crc")
                EXPECT_NE(r.err.find(f.what), std::string::npos) << f.what << " is not reported";
        }
        EXPECT_TRUE(snapshot(tree_.path("c")) == before_) << "verifile changed a file";
    }

  private:
    Scenario scenario_;
    bool threads_;
    support::TempTree tree_;
    Snapshot before_;
};

Factory factory(Scenario (*make)(), bool threads = false)
{
    return [make, threads] { return std::unique_ptr<Case>(new VerifileCase(make(), threads)); };
}

using Param = SweepParam<Scenario>;

class VerifileSweep : public ::testing::TestWithParam<Param> {};

TEST_P(VerifileSweep, SurvivesEveryPosition)
{
    Scenario s = GetParam().scenario();
    sweep(s.title, GetParam().kind, factory(GetParam().scenario));
}

INSTANTIATE_TEST_SUITE_P(Faults, VerifileSweep,
                         ::testing::ValuesIn(sweep_params<Scenario>({all_match, mixed},
                                                                    VERIFILE_KINDS)),
                         sweep_name<::testing::TestParamInfo<Param>>);

TEST(VerifileSweep, SweepsEveryKindOfCallItMakes)
{
    for (Scenario (*s)() : {all_match, mixed})
        expect_only_kinds(factory(s), VERIFILE_KINDS);
}

class VerifileThreadsSweep : public ::testing::TestWithParam<Param> {};

TEST_P(VerifileThreadsSweep, SurvivesEveryPosition)
{
    Scenario s = GetParam().scenario();
    sweep(std::string(s.title) + " on threads", GetParam().kind,
          factory(GetParam().scenario, true));
}

INSTANTIATE_TEST_SUITE_P(Faults, VerifileThreadsSweep,
                         ::testing::ValuesIn(sweep_params<Scenario>({all_match, mixed},
                                                                    VERIFILE_THREADS_KINDS)),
                         sweep_name<::testing::TestParamInfo<Param>>);

TEST(VerifileThreadsSweep, SweepsEveryKindOfCallItMakes)
{
    for (Scenario (*s)() : {all_match, mixed})
        expect_only_kinds(factory(s, true), VERIFILE_THREADS_KINDS);
}

}  // namespace
}  // namespace faults
