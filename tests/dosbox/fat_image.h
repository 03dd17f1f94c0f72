// FAT disk images for DOSBox's IMGMOUNT, written and read with mtools
// (mformat, mmd, mcopy, mattrib, mdir; Debian's mtools).
//
// On a directory mount DOSBox keeps no attributes; on an image its own FAT
// driver does. What DOSBox 0.74-3 does with images, as measured:
// - "imgmount L IMAGE -t floppy" mounts a 1.44 MB floppy image (mformat
//   -f 1440) under any letter: C: as well as A:.
// - An image over 2,880 KB is a hard disk to it, whatever -t says: it reads
//   a partition table (an MBR), takes the first entry with a size and skips
//   to it, and with "-t hdd" and no -size sizes the disk from the table
//   ("autosized image file: 512:63:16:32" in its log). A larger image
//   without a table, or mounted with -t floppy, mounts as garbage.
// - Its FAT driver reports the attribute bits stored on the image
//   (AX=4300h), but refuses nothing for them: a read-only file is
//   overwritten, renamed and deleted like any other through INT 21h. And
//   AX=4301h succeeds and changes nothing, as on a directory mount, and its
//   shell's ATTRIB does nothing at all: the bits on an image are the ones
//   set before DOSBox started (see image_test.cpp).
// - Once an image fills up, DOSBox damages its file system (its own COPY
//   does too), so no image here is ever let near full: the files put on one
//   must leave half of it free, and a run that leaves less than a quarter
//   free is reported as a problem of the run.
// - Files and directories that DOSBox makes get a zero date (00-00-1980)
//   and upper-case names.
#ifndef TESTS_DOSBOX_FAT_IMAGE_H
#define TESTS_DOSBOX_FAT_IMAGE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace dosbox {

enum class ImageKind {
    // 1.44 MB, FAT12, no partition table: "imgmount L IMAGE -t floppy".
    FLOPPY,
    // 15.75 MB (32 cylinders of 16 heads and 63 sectors), one FAT16
    // partition from sector 63, as DOS's FDISK would lay it out: "imgmount L
    // IMAGE -t hdd".
    HARD_DISK,
};

// A: and B: are floppy drives, the others hard disks.
ImageKind image_kind_of(char letter);

// The -t argument of IMGMOUNT for KIND.
const char *imgmount_type(ImageKind kind);

// DOS attribute bits, as INT 21h AX=4300h reports them.
enum : unsigned { ATTR_READ_ONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_SYSTEM = 0x04 };

// Writes IMAGE: an empty file system of KIND holding the tree below DIR,
// each name in upper case (a name that is not a DOS 8.3 name is refused:
// DOSBox would see only a short alias of it), and with ATTRIBUTES set
// (path below DIR with '/' separators, in any case -> ATTR_ bits). Throws
// std::runtime_error when mtools fails or the files would leave less than
// half of the image free. Returns the free bytes of the empty image.
uint64_t write_image(const std::filesystem::path &image, ImageKind kind,
                     const std::filesystem::path &dir,
                     const std::map<std::string, unsigned> &attributes);

// What IMAGE holds, put in DIR (emptied first): every file and directory.
// Returns the read-only, hidden and system bits of each file and
// directory that has any (path with '/' separators, upper case, as on the
// image). Throws std::runtime_error when mtools fails.
std::map<std::string, unsigned> read_image(const std::filesystem::path &image, ImageKind kind,
                                           const std::filesystem::path &dir);

// Free bytes on IMAGE.
uint64_t image_free_bytes(const std::filesystem::path &image, ImageKind kind);

}  // namespace dosbox

#endif
