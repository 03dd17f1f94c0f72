/*
 * Runs the text reader and writer on real files that are reached through DOS paths on drive T:.
 * For the reader, content goes into a fresh temporary tree, and the lines read back are gathered
 * into a list to compare with the expected one. For the writer, the finished file's content is
 * compared with text built alongside the calls.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "support.h"

namespace {

// Maps drive T: onto the tree so that the layer's DOS paths reach it; C:
// stays the test's own directory, so the current drive is not on the tree.
std::string on_drive_t(const support::TempTree &tree, const std::string &name)
{
    // Kept from the first call, so that C: stays the same directory even if loading the drives
    // moves the process.
    static const std::string start_dir = std::filesystem::current_path().string();
    setenv("DOS_DRIVE_C", start_dir.c_str(), 1);
    setenv("DOS_DRIVE_T", tree.root().c_str(), 1);
    // Reads the variables just set, so it comes after them; each tree has its own root, so every
    // call loads again.
    host_load_drives();
    return "T:\\" + name;
}

// Reads every line of CONTENT, tagging long and failed ones.
std::vector<std::string> read_lines(const std::string &content, size_t size = 80)
{
    support::TempTree tree;
    tree.write("list.txt", content);
    text_reader reader;
    EXPECT_EQ(OS_OK, text_open(&reader, on_drive_t(tree, "list.txt").c_str()));
    std::vector<std::string> lines;
    std::vector<char> line(size);
    for (;;) {
        text_line_status status = text_read_line(&reader, line.data(), line.size());
        if (status == TEXT_END || status == TEXT_FAILED)
            break;
        lines.push_back(std::string(line.data()) + (status == TEXT_LINE_LONG ? "<long>" : ""));
    }
    text_close(&reader);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(TextReader, DosTextRules)
{
    EXPECT_EQ((Lines{"a", "b"}), read_lines("a\r\nb\r\n"));
    EXPECT_EQ((Lines{"a", "b"}), read_lines("a\nb\n"));
    EXPECT_EQ((Lines{"a", "b"}), read_lines("a\nb")) << "a last line without newline counts";
    EXPECT_EQ((Lines{"ab", "c"}), read_lines("a\rb\nc\r")) << "CR is dropped wherever it stands";
    // The literal is split because a hex escape takes every hex digit after it: \x1ab would be one
    // character.
    EXPECT_EQ((Lines{"a"}), read_lines("a\n\x1a"
                                       "b\n"))
        << "Ctrl-Z ends the text";
    EXPECT_EQ((Lines{"a"}), read_lines("a\x1a"
                                       "b\n"));
    // Ctrl-Z as the first byte gives no line at all, not an empty one.
    EXPECT_EQ((Lines{}), read_lines("\x1a"
                                    "a\n"));
    EXPECT_EQ((Lines{}), read_lines(""));
    EXPECT_EQ((Lines{"", "x"}), read_lines("\nx\n"));
}

TEST(TextReader, LongLineDoesNotComeBackAsAFurtherLine)
{
    std::string long_line(100, 'x');
    // The 80-byte buffer holds 79 characters and the NUL, so the other 21 of the 100 are dropped.
    EXPECT_EQ((Lines{std::string(79, 'x') + "<long>", "next"}), read_lines(long_line + "\nnext\n"));
    EXPECT_EQ((Lines{std::string(79, 'x')}), read_lines(std::string(79, 'x') + "\n"));
}

TEST(TextReader, LinesAcrossBufferRefills)
{
    std::string content;
    Lines expected;
    for (int i = 0; content.size() < 3 * sizeof(text_reader::buf); i++) {
        expected.push_back("line " + std::to_string(i));
        content += expected.back() + "\r\n";
    }
    EXPECT_EQ(expected, read_lines(content));
}

TEST(TextWriter, WritesCrLf)
{
    support::TempTree tree;
    text_writer writer;
    ASSERT_EQ(OS_OK, text_create(&writer, on_drive_t(tree, "out.bat").c_str()));
    std::string expected;
    for (int i = 0; i < 200; i++) {
        text_write(&writer, "@echo off\n");
        expected += "@echo off\r\n";
    }
    text_write(&writer, "\n");
    expected += "\r\n";
    EXPECT_EQ(OS_OK, text_finish(&writer));
    EXPECT_EQ(expected, tree.read("out.bat"));
}

}  // namespace
