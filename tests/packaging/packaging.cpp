/*
 * Helpers for tests that run the built or installed programs and examine what they produce. Paths
 * start from source() and build(), and run() turns a program name into a path before handing it to
 * support::run; install_into() goes through run(), while host_install() first lays out a drive
 * tree and calls support::run itself. unstripped() and floppy_root() load a whole file into a
 * string and decode its binary fields with little(). Nothing is kept between calls, and problems
 * come back as values (a text, a one-element list, an empty list) instead of test assertions, so
 * the caller has to check them.
 */
#include "packaging.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace packaging {

std::string source(const std::string &relative)
{
    return std::string(PROJECT_SOURCE) + "/" + relative;
}

std::string build(const std::string &relative)
{
    return std::string(BUILD_DIR) + "/" + relative;
}

bool dos_build()
{
    return DOS_PROGRAMS_BUILT != 0;
}

support::RunResult run(const std::string &program, const std::vector<std::string> &args,
                       const std::string &cwd, const std::map<std::string, std::string> &env,
                       const std::string &input)
{
    support::RunOptions options;
    options.args = args;
    options.cwd = cwd;
    options.env = env;
    options.input = input;
    // A name containing a slash is taken as a path and used unchanged; only a bare name such as
    // "sh" is looked up.
    std::string path = program.find('/') == std::string::npos ? support::on_path(program) : program;
    if (path.empty()) {
        // Nothing is started in this case: err says why, and the other fields, status included,
        // keep the defaults of RunResult.
        support::RunResult missing;
        missing.err = program + " is not on PATH";
        return missing;
    }
    return support::run(path, options);
}

std::vector<std::string> sample_product()
{
    std::vector<std::string> files;
    for (auto &entry : fs::directory_iterator(source("samples/product")))
        files.push_back(entry.path().string());
    // directory_iterator promises no order, so sorting makes the list the same on every host. Only
    // the top level of the directory is read.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> installed_layout()
{
    std::vector<std::string> layout = {
        "bin/",
        "bin/crclist",
        "bin/deskprep",
        "bin/mkcrcfile",
        "bin/mkdisk",
        "bin/mkpackage",
        "bin/verifile",
        "libexec/",
        "libexec/deskprep/",
        "libexec/deskprep/attrib.exe",
        "libexec/deskprep/command",
        "libexec/deskprep/letmeout",
        "share/",
        "share/bash-completion/",
        "share/bash-completion/completions/",
        "share/bash-completion/completions/crclist",
        "share/bash-completion/completions/deskprep",
        "share/bash-completion/completions/mkcrcfile",
        "share/bash-completion/completions/mkdisk",
        "share/bash-completion/completions/mkpackage",
        "share/bash-completion/completions/verifile",
        "share/doc/",
        "share/doc/deskprep/",
        "share/doc/deskprep/README.md.gz",
        "share/doc/deskprep/changelog.Debian.gz",
        "share/doc/deskprep/copyright",
        "share/lintian/",
        "share/lintian/overrides/",
        "share/lintian/overrides/deskprep",
        "share/man/",
        "share/man/man1/",
        "share/man/man1/crclist.1.gz",
        "share/man/man1/deskprep.1.gz",
        "share/man/man1/mkcrcfile.1.gz",
        "share/man/man1/mkdisk.1.gz",
        "share/man/man1/mkpackage.1.gz",
        "share/man/man1/verifile.1.gz",
    };
    // The empty name yields the entry for the directory "share/deskprep/dos/" itself. Its parent
    // is added here too, because nothing else in the list lies below share/deskprep/.
    if (dos_build()) {
        for (const char *name :
             {"", "ATTRIB.EXE", "CRCLIST.EXE", "DESKPREP.EXE", "LETMEOUT.EXE", "VERIFILE.EXE"})
            layout.push_back(std::string("share/deskprep/dos/") + name);
        layout.push_back("share/deskprep/");
    }
    // The DOS entries were appended at the end, so the list must be sorted after them. The order
    // is by byte, which puts README.md.gz before changelog.Debian.gz.
    std::sort(layout.begin(), layout.end());
    return layout;
}

std::string install_into(const std::string &prefix)
{
    support::RunResult r = run(CMAKE_COMMAND_PATH, {"--install", BUILD_DIR, "--prefix", prefix});
    return r.status == 0 ? "" : r.out + r.err;
}

namespace {

// Reads an unsigned little-endian number of BYTES bytes at offset AT, starting with the highest
// byte: 00 02 gives 0x02, then 0x0200 = 512. The cast to unsigned char keeps bytes from 0x80 up
// from being sign-extended over the rest, and at() throws std::out_of_range when the offset lies
// past the end of the data.
uint64_t little(const std::string &s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
    return v;
}

}  // namespace

// Walks the section header table of a 64-bit ELF file and reports the first section that stripping
// would have removed. A dynamic symbol table has another type and is accepted, since a stripped
// program still needs it.
std::string unstripped(const std::string &path)
{
    std::string elf = support::read_file(path);
    // 64 bytes is the size of the ELF64 header, so the fixed offsets read below exist once this
    // passes. The magic is split into two literals because the E would otherwise be taken as
    // another hex digit of \x7f.
    if (elf.size() < 64 ||
        elf.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
        elf[4] != 2)
        return path + " is no 64-bit ELF file";
    uint64_t shoff = little(elf, 0x28, 8);
    uint64_t shentsize = little(elf, 0x3A, 2), shnum = little(elf, 0x3C, 2);
    uint64_t shstrndx = little(elf, 0x3E, 2);
    // Section names are offsets into a string table that is itself a section; e_shstrndx gives its
    // index, and 0x18 is where a section header holds its file offset.
    uint64_t names = little(elf, shoff + shstrndx * shentsize + 0x18, 8);
    for (uint64_t i = 0; i < shnum; i++) {
        uint64_t header = shoff + i * shentsize;
        // The first four bytes of a section header are the name's offset in that table; the name
        // ends at its NUL.
        std::string name = elf.c_str() + names + little(elf, header, 4);
        uint64_t type = little(elf, header + 4, 4);
        if (type == 2 /* SHT_SYMTAB */ || name.rfind(".debug", 0) == 0)
            return path + " has " + name;
    }
    return "";
}

std::vector<std::string> floppy_root(const std::string &image)
{
    std::string disk = support::read_file(image);
    auto word = [&](size_t at) { return little(disk, at, 2); };
    // The size is tested first, so the reads after it stay inside the image. The fields are those
    // of the FAT boot sector: 512-byte sectors, one per cluster, one reserved, two FATs of 9
    // sectors, 224 root entries and 2880 sectors in all (2880 * 512 = 1474560).
    if (disk.size() != 1474560 || word(11) != 512 || disk[13] != 1 || word(14) != 1 ||
        disk[16] != 2 || word(17) != 224 || word(19) != 2880 ||
        static_cast<unsigned char>(disk[21]) != 0xF0 || word(22) != 9)
        return {"(not a 1.44 MB floppy: size " + std::to_string(disk.size()) + ")"};
    std::vector<std::string> names;
    // The root directory follows the boot sector and both FATs: sector 19, byte 9728. Its 224
    // entries of 32 bytes fill 7168 bytes.
    const size_t root = (1 + 2 * 9) * 512;
    for (size_t at = root; at < root + 224 * 32; at += 32) {
        unsigned char first = static_cast<unsigned char>(disk[at]);
        // A zero first byte marks the end of the used entries, while 0xE5 marks a deleted one with
        // others possibly behind it.
        if (first == 0)
            break;
        if (first == 0xE5)
            continue;
        // Byte 11 holds the attributes. Only the long-name value is singled out, so a volume label
        // or a subdirectory would be listed like a file.
        if (disk[at + 11] == 0x0F) {
            names.push_back("(long name)");
            continue;
        }
        std::string base = disk.substr(at, 8), ext = disk.substr(at + 8, 3);
        // Names are padded with blanks. For an all-blank extension find_last_not_of gives npos,
        // and npos + 1 is 0, so the whole text is erased and no dot is added below.
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        names.push_back(ext.empty() ? base : base + "." + ext);
    }
    return names;
}

std::vector<std::string> readme_block(const std::string &heading, const std::string &kind, int nth)
{
    std::string readme = support::read_file(source("README.md"));
    size_t at = readme.find("\n" + heading + "\n");
    // Runs NTH + 1 times, each search starting just behind the previous match. The next heading
    // does not stop it, so blocks of later sections count as well.
    for (int i = 0; i <= nth && at != std::string::npos; i++)
        at = readme.find("\n```" + kind + "\n", at + 1);
    if (at == std::string::npos)
        return {};
    // Skips the newline, the three backquotes, the kind and the newline after it. The search for
    // the closing fence starts one character earlier, so that an empty block ends at once and
    // yields no lines.
    at += 5 + kind.size();
    size_t end = readme.find("\n```\n", at - 1);
    std::vector<std::string> lines;
    while (at <= end && end != std::string::npos) {
        size_t newline = readme.find('\n', at);
        lines.push_back(readme.substr(at, newline - at));
        at = newline + 1;
    }
    return lines;
}

support::RunResult host_install(const support::TempTree &tree, const std::string &installer,
                                const std::string &package, const std::string &helpers,
                                const std::vector<std::string> &args)
{
    tree.write("a/auinstal.exe", support::read_file(installer));
    tree.write("a/auinstal.z", support::read_file(package));
    tree.write("a/lumarc.ssf", support::read_file(source("samples/lumarc.ssf")));
    tree.mkdir("c");
    // Only the bytes were copied, not the mode of the installer, so the right to execute has to be
    // added.
    fs::permissions(tree.path("a/auinstal.exe"), fs::perms::owner_exec, fs::perm_options::add);
    support::RunOptions options;
    options.args = args;
    options.cwd = tree.path("c");
    // A: and C: are set after this call, on top of what it leaves in the options.
    support::unset_drives(options);
    options.env["DOS_DRIVE_A"] = tree.path("a");
    options.env["DOS_DRIVE_C"] = tree.path("c");
    options.env["COMSPEC"] = helpers + "/command";
    const char *path = std::getenv("PATH");
    // The helpers come first, so their programs are found before any of the same name on the host.
    options.env["PATH"] = helpers + ":" + (path != nullptr ? path : "");
    return support::run(tree.path("a/auinstal.exe"), options);
}

}  // namespace packaging
