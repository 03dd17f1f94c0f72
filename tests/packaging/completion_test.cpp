// The bash completion an install ships: sourced in bash under each
// command's own name, as bash loads it, it offers deskprep's keywords, the
// tools' options, and image and package names where those are due.
#include <gtest/gtest.h>

#include <algorithm>

#include "installer/products.h"
#include "packaging.h"

namespace packaging {
namespace {

// Runs the completion function of WORDS[0] with the last of WORDS being
// completed, in DIR; prints the offers sorted, one per line.
const char DRIVER[] = R"(
. "$1"
cd "$2" || exit 1
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
function=$(complete -p "$1" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || exit 1
COMPREPLY=()
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
)";

// The WORDS that start with PREFIX, sorted, one per line.
std::string sorted_lines(std::vector<std::string> words, const std::string &prefix)
{
    std::sort(words.begin(), words.end());
    std::string lines;
    for (const std::string &word : words)
        if (word.rfind(prefix, 0) == 0)
            lines += word + "\n";
    return lines;
}

TEST(Completion, OffersKeywordsOptionsAndFileNames)
{
    support::TempTree tree;
    ASSERT_EQ(install_into(tree.path("usr")), "");
    for (const char *name : {"a.img", "C.IMG", "p.z", "b.txt"})
        tree.write(std::string("work/") + name, "");
    tree.mkdir("work/sub");
    // What deskprep and mkcrcfile offer for a product: every row of the
    // installer's table; deskprep its technician's words besides.
    std::vector<std::string> keywords = {"?",      "plan",      "log",   "restore",
                                         "status", "--version", "--help"};
    std::vector<std::string> names;
    for (int i = 0; i < product_count; i++) {
        keywords.push_back(products[i].keyword);
        names.push_back(products[i].keyword);
        if (products[i].interactive_name[0] != '\0')
            names.push_back(products[i].interactive_name);
    }
    struct {
        std::vector<std::string> words;
        std::string offers;
    } rows[] = {
        {{"deskprep", "au"}, "auupdate\n"},
        {{"deskprep", ""}, sorted_lines(keywords, "")},
        // The two directories: no plain files.
        {{"deskprep", "auupdate", ""}, "sub\n"},
        // An install's command line behind plan and log; one directory for
        // restore and status.
        {{"deskprep", "plan", "l"}, "log\n"},
        {{"deskprep", "plan", "log", "au"}, "auupdate\n"},
        {{"deskprep", "log", "auupdate", "sub", ""}, "sub\n"},
        {{"deskprep", "restore", ""}, "sub\n"},
        {{"deskprep", "status", "sub", ""}, "\n"},
        {{"mkdisk", "--l"}, "--label\n"},
        {{"mkdisk", "-o", ""}, "C.IMG\na.img\nsub\n"},
        {{"mkdisk", "--output", "=", ""}, "C.IMG\na.img\nsub\n"},
        {{"mkdisk", "-o", "a.img", "b"}, "b.txt\n"},
        {{"mkpackage", "-o", ""}, "p.z\nsub\n"},
        {{"mkpackage", "--d"}, "--dos\n"},
        {{"mkcrcfile", "v"}, sorted_lines(names, "v")},
        {{"verifile", ""}, "--help\n--version\n"},
        {{"crclist", "--"}, "--\n--help\n--version\n"},
    };
    for (auto &row : rows) {
        std::string line;
        for (const std::string &word : row.words)
            line += word + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = {
            "-c", DRIVER, "bash",
            tree.path("usr/share/bash-completion/completions/" + row.words[0]), tree.path("work")};
        args.insert(args.end(), row.words.begin(), row.words.end());
        support::RunResult r = run("bash", args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, row.offers);
    }
}

}  // namespace
}  // namespace packaging
