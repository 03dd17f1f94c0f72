// Directory search with DOS wildcards.
#include <algorithm>

#include "host_fixture.h"
#include "platform/platform.h"

namespace {

// Runs DOS wildcard searches over small host directories and compares the names found, in order.
// The find helper carries a search from os_find_first through os_find_next to os_find_close, and
// turns a failed start into a text that can be compared like a name. Tests that look at
// attributes, sizes or several searches at once drive the three calls themselves. The expected
// lists are in byte order, capitals before small letters, whatever order the host returns its
// entries in.
class HostFind : public HostTest {
  protected:
    void SetUp() override
    {
        HostTest::SetUp();
        start_cd();
    }
    // Every name found for PATTERN, in order; "error N" when the first call fails.
    std::vector<std::string> find(const char *pattern, unsigned attributes = 0)
    {
        std::vector<std::string> names;
        os_find_data found;
        int error = os_find_first(pattern, attributes, &found);
        // Keeps a failed search apart from an empty list: no match gives "error 18", a missing
        // directory or drive "error 3".
        if (error)
            return {"error " + std::to_string(error)};
        // The first call has already filled the record, so its name is taken before asking for the
        // next.
        do
            names.push_back(found.name);
        while (os_find_next(&found) == OS_OK);
        os_find_close(&found);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(HostFind, MatchesWildcardsAsDos)
{
    for (const char *name :
         {"README", "a.txt", "B.TXT", "archive.tar.gz", "abc", "ab.c", "x.", ".profile"})
        write(std::string("c/dir/") + name);
    // The extension starts at the last dot: archive.tar.gz matches "*.gz", and .profile is an
    // empty name with an extension, so "*" passes it over. A trailing dot counts as no extension,
    // which is why "x." matches "*".
    const std::pair<const char *, Names> cases[] = {
        {"dir\\*.*",
         {".profile", "B.TXT", "README", "a.txt", "ab.c", "abc", "archive.tar.gz", "x."}},
        {"dir\\*", {"README", "abc", "x."}},  // no extension only
        {"dir\\*.", {"README", "abc", "x."}},
        {"dir\\*.txt", {"B.TXT", "a.txt"}},
        {"dir\\?.TXT", {"B.TXT", "a.txt"}},
        {"dir\\???.txt", {"B.TXT", "a.txt"}},  // '?' also matches the end of the name
        {"dir\\a*", {"abc"}},
        {"dir\\a*.*", {"a.txt", "ab.c", "abc", "archive.tar.gz"}},
        {"dir\\a*z.*", {"a.txt", "ab.c", "abc", "archive.tar.gz"}},  // DOS ignores what follows '*'
        {"dir\\ab?.*", {"ab.c", "abc"}},
        {"dir\\*.gz", {"archive.tar.gz"}},
        {"DIR\\b.txt", {"B.TXT"}},
        {"dir\\q*.*", {"error 18"}},
        {"nodir\\*.*", {"error 3"}},
        {"q:\\*.*", {"error 3"}},
    };
    for (const auto &[pattern, names] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(find(pattern), names);
    }
}

TEST_F(HostFind, SpecialEntriesOnlyWhenAskedFor)
{
    write("c/file.txt", "12345");
    write("c/locked.txt");
    chmod("c/locked.txt", 0444);
    mkdir("c/Sub.dir");
    // Read-only files need no asking for, but directories do.
    EXPECT_EQ(find("*.*"), (Names{"file.txt", "locked.txt"}));
    EXPECT_EQ(find("*.*", OS_ATTR_DIRECTORY), (Names{"Sub.dir", "file.txt", "locked.txt"}));

    os_find_data found;
    ASSERT_EQ(os_find_first("*.*", OS_ATTR_DIRECTORY, &found), OS_OK);
    EXPECT_STREQ(found.name, "Sub.dir");
    EXPECT_EQ(found.attributes, unsigned(OS_ATTR_DIRECTORY));
    // The checks by position rely on the order: Sub.dir, file.txt, locked.txt.
    ASSERT_EQ(os_find_next(&found), OS_OK);
    EXPECT_EQ(found.attributes, unsigned(OS_ATTR_ARCHIVE));
    EXPECT_EQ(found.size, 5u);
    ASSERT_EQ(os_find_next(&found), OS_OK);
    EXPECT_EQ(found.attributes, unsigned(OS_ATTR_ARCHIVE | OS_ATTR_READ_ONLY));
    EXPECT_EQ(os_find_next(&found), OS_NO_MORE_FILES);
    // A finished search keeps giving the same answer when asked again.
    EXPECT_EQ(os_find_next(&found), OS_NO_MORE_FILES);
    os_find_close(&found);
}

TEST_F(HostFind, NamesTooLongForTheRecordAreSkipped)
{
    write("c/" + std::string(79, 'a'));
    // One character over the longest name returned; it is left out without an error, and the
    // 79-character name is still found.
    write("c/" + std::string(80, 'b'));
    EXPECT_EQ(find("*"), (Names{std::string(79, 'a')}));
}

TEST_F(HostFind, SearchesAreIndependentAndAbandonedOnesDoNotPileUp)
{
    write("c/one/a");
    write("c/one/b");
    write("c/two/x");
    write("c/two/y");
    os_find_data first, second;
    ASSERT_EQ(os_find_first("one\\*", 0, &first), OS_OK);
    ASSERT_EQ(os_find_first("two\\*", 0, &second), OS_OK);
    EXPECT_STREQ(first.name, "a");
    EXPECT_STREQ(second.name, "x");
    // Advancing one search must not move the other, so the steps are interleaved.
    ASSERT_EQ(os_find_next(&first), OS_OK);
    ASSERT_EQ(os_find_next(&second), OS_OK);
    EXPECT_STREQ(first.name, "b");
    EXPECT_STREQ(second.name, "y");
    os_find_close(&first);
    os_find_close(&second);

    // A search closed, or never started, ends at once.
    EXPECT_EQ(os_find_next(&first), OS_NO_MORE_FILES);
    // A zeroed record stands for a search that was never started.
    os_find_data blank = {};
    EXPECT_EQ(os_find_next(&blank), OS_NO_MORE_FILES);

    // Many more searches left open than the backend keeps.
    for (int i = 0; i < 100; ++i) {
        // The record goes out of scope unclosed, yet each new search must still start.
        os_find_data abandoned;
        ASSERT_EQ(os_find_first("one\\*", 0, &abandoned), OS_OK);
    }
    // A full search still works after the hundred abandoned ones.
    EXPECT_EQ(find("two\\*"), (Names{"x", "y"}));
}

}  // namespace
