#include "tests/dosbox/fat_image.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

namespace dosbox {

namespace {

// The hard disk: a geometry that DOS and DOSBox take from the partition
// table, the partition at the start of the second head as FDISK puts it.
const unsigned HEADS = 16, SECTORS = 63, CYLINDERS = 32;
const uint64_t SECTOR_SIZE = 512;
// One head's worth of sectors, so LBA 63 is cylinder 0, head 1, sector 1.
const uint64_t PARTITION_START = SECTORS;  // in sectors
const unsigned char FAT16_UNDER_32MB = 0x04;

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs the mtools command ARGS. Its configuration files cannot change what
// it does: MTOOLSRC names none, and names are written as 8.3 names only,
// with no long-name entries that DOSBox 0.74 would not read anyway.
Ran mtools(const std::vector<std::string> &args, const fs::path &scratch)
{
    support::Child child;
    child.argv = args;
    for (const std::string &entry : support::environment())
        if (entry.rfind("MTOOLS", 0) != 0)
            child.env.push_back(entry);
    child.env.push_back("MTOOLSRC=/dev/null");
    child.env.push_back("MTOOLS_NO_VFAT=1");
    child.env.push_back("MTOOLS_SKIP_CHECK=1");
    std::string out = scratch.string() + ".out", err = scratch.string() + ".err";
    Ran ran;
    ran.status = support::run_with_files(child, "", out, err);
    ran.out = support::slurp(out);
    ran.err = support::slurp(err);
    fs::remove(out);
    fs::remove(err);
    if (ran.status == 127)
        throw std::runtime_error("cannot run " + args[0] + " (Debian package mtools)");
    return ran;
}

// For commands that have to succeed: any nonzero status throws, with the command line and its
// standard error in the message. Callers that expect a failure on an empty disk use mtools() and
// judge the result themselves.
std::string must(const std::vector<std::string> &args, const fs::path &scratch)
{
    Ran ran = mtools(args, scratch);
    if (ran.status != 0) {
        std::string line;
        for (auto &a : args)
            line += " " + a;
        throw std::runtime_error("mtools failed:" + line + ": " + ran.err);
    }
    return ran.out;
}

// mtools' name of the image: a hard disk's file system lies after its
// partition table.
std::string target(const fs::path &image, ImageKind kind)
{
    if (kind == ImageKind::FLOPPY)
        return image.string();
    return image.string() + "@@" + std::to_string(PARTITION_START * SECTOR_SIZE);
}

// Splits at the first dot, so a second one ends up in the extension and is refused there: "A.B.C"
// gives base "A" and extension "B.C". A leading dot leaves an empty base and is refused as well.
// Lower case passes, because write_image converts the name afterwards.
bool dos_name(const std::string &name)
{
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c <= ' ' || c >= 127 ||
            std::string("\"*+,/:;<=>?[\\]|").find(static_cast<char>(c)) != std::string::npos)
            return false;
    return true;
}

// Least significant byte first, whatever the host's byte order: 32193 (0x7DC1) becomes C1 7D 00
// 00.
void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Cylinder, head and sector of LBA as a partition entry holds them.
void put_chs(unsigned char *p, uint64_t lba)
{
    // Sectors count from 1, heads and cylinders from 0. The last sector of the disk, LBA 32255,
    // gives cylinder 31, head 15, sector 63. Bits 8 and 9 of the cylinder share the second byte
    // with the sector, in its top two bits.
    uint64_t cylinder = lba / (HEADS * SECTORS);
    p[0] = static_cast<unsigned char>(lba / SECTORS % HEADS);
    p[1] = static_cast<unsigned char>((lba % SECTORS + 1) | ((cylinder >> 2) & 0xC0));
    p[2] = static_cast<unsigned char>(cylinder & 0xFF);
}

// An image of the hard disk's size, all zero but for its partition table.
void write_partition_table(const fs::path &image)
{
    uint64_t total = uint64_t{HEADS} * SECTORS * CYLINDERS;
    unsigned char mbr[SECTOR_SIZE] = {};
    // The first of the four 16-byte entries of an MBR, which end where the signature 55 AA begins
    // at byte 510.
    unsigned char *entry = mbr + 446;
    entry[0] = 0x80;  // the active partition: DOS's C:
    put_chs(entry + 1, PARTITION_START);
    entry[4] = FAT16_UNDER_32MB;
    put_chs(entry + 5, total - 1);
    put32(entry + 8, static_cast<uint32_t>(PARTITION_START));
    put32(entry + 12, static_cast<uint32_t>(total - PARTITION_START));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(mbr), sizeof mbr);
        if (!out.flush())
            throw std::runtime_error("cannot write " + image.string());
    }
    // Extending the file fills it with zeros, up to 32256 sectors or 16515072 bytes. The stream is
    // closed by now, so nothing is written after the resize.
    fs::resize_file(image, total * SECTOR_SIZE);
}

void format(const fs::path &image, ImageKind kind)
{
    fs::remove(image);
    if (kind == ImageKind::FLOPPY) {
        must({"mformat", "-C", "-f", "1440", "-i", target(image, kind), "::"}, image);
        return;
    }
    // The table comes first because it creates the file; mformat then works inside it, from the
    // partition's offset on.
    write_partition_table(image);
    // Clusters of four sectors make it FAT16 (8,024 clusters), as DOS
    // formats a disk of this size.
    must({"mformat", "-t", std::to_string(CYLINDERS), "-h", std::to_string(HEADS), "-s",
          std::to_string(SECTORS), "-H", std::to_string(PARTITION_START), "-c", "4", "-i",
          target(image, kind), "::"},
         image);
}

}  // namespace

ImageKind image_kind_of(char letter)
{
    char l = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return l == 'A' || l == 'B' ? ImageKind::FLOPPY : ImageKind::HARD_DISK;
}

const char *imgmount_type(ImageKind kind)
{
    return kind == ImageKind::FLOPPY ? "floppy" : "hdd";
}

uint64_t image_free_bytes(const fs::path &image, ImageKind kind)
{
    // "                         16 427 008 bytes free": mtools groups the
    // digits with blanks. An empty disk lists nothing and fails, but still
    // says how much is free.
    Ran ran = mtools({"mdir", "-i", target(image, kind), "::"}, image);
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("bytes free");
        if (at == std::string::npos)
            continue;
        std::string digits;
        for (char c : line.substr(0, at))
            if (std::isdigit(static_cast<unsigned char>(c)))
                digits += c;
        if (!digits.empty())
            return std::stoull(digits);
    }
    throw std::runtime_error("mdir tells no free space of " + image.string() + ": " + ran.err);
}

uint64_t write_image(const fs::path &image, ImageKind kind, const fs::path &dir,
                     const std::map<std::string, unsigned> &attributes)
{
    format(image, kind);
    uint64_t capacity = image_free_bytes(image, kind);
    std::string t = target(image, kind);
    std::vector<fs::path> entries;
    for (auto &entry : fs::recursive_directory_iterator(dir))
        entries.push_back(entry.path());
    // Parents before what they hold.
    std::sort(entries.begin(), entries.end());
    for (auto &path : entries) {
        std::string name = path.filename().string();
        if (!dos_name(name))
            throw std::runtime_error(path.string() + ": not a DOS 8.3 name, not put on an image");
        std::string on_disk = "::/" + support::upper(fs::relative(path, dir).generic_string());
        if (fs::is_directory(path))
            must({"mmd", "-i", t, on_disk}, image);
        else
            must({"mcopy", "-m", "-i", t, path.string(), on_disk}, image);
    }
    for (auto &[path, bits] : attributes) {
        std::vector<std::string> args = {"mattrib", "-i", t};
        if (bits & ATTR_READ_ONLY)
            args.push_back("+r");
        if (bits & ATTR_HIDDEN)
            args.push_back("+h");
        if (bits & ATTR_SYSTEM)
            args.push_back("+s");
        args.push_back("::/" + support::upper(path));
        must(args, image);
    }
    uint64_t left = image_free_bytes(image, kind);
    if (left < capacity / 2)
        throw std::runtime_error(dir.string() + " takes more than half of a " +
                                 std::to_string(capacity) +
                                 "-byte image: DOSBox damages an image that fills up");
    return capacity;
}

std::map<std::string, unsigned> read_image(const fs::path &image, ImageKind kind,
                                           const fs::path &dir)
{
    std::string t = target(image, kind);
    // "  A   HR     ::/AURORA/LETMEOUT.EXE": the flags, then the path; the
    // root "::/" first. An empty disk lists only its root, and fails.
    Ran listing = mtools({"mattrib", "-/", "-i", t, "::/"}, image);
    std::map<std::string, unsigned> bits;
    size_t entries = 0;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("::/");
        if (at == std::string::npos)
            continue;
        std::string path = support::upper(line.substr(at + 3));
        if (path.empty())
            continue;
        ++entries;
        std::string flags = line.substr(0, at);
        unsigned b = 0;
        if (flags.find('R') != std::string::npos)
            b |= ATTR_READ_ONLY;
        if (flags.find('H') != std::string::npos)
            b |= ATTR_HIDDEN;
        if (flags.find('S') != std::string::npos)
            b |= ATTR_SYSTEM;
        if (b)
            bits[path] = b;
    }
    if (listing.status != 0 && entries > 0)
        throw std::runtime_error("mattrib cannot list " + image.string() + ": " + listing.err);
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (entries > 0)
        must({"mcopy", "-s", "-n", "-m", "-i", t, "::*", dir.string() + "/"}, image);
    return bits;
}

}  // namespace dosbox
