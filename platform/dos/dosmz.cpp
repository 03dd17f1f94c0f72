// dosmz: wraps a tiny-model program image in an MZ header (host tool).
//
//   dosmz PROGRAM.ELF PROGRAM.BIN OUTPUT.EXE
//
// PROGRAM.BIN is the flat image (objcopy -O binary) that starts at offset
// 0100h of the program segment; PROGRAM.ELF supplies its memory size
// (__stack_top). The header has no relocations and sets CS = SS = FFF0h
// relative to the load segment, which DOS puts 10h paragraphs after the
// PSP: CS then equals the PSP and IP = 0100h, the .COM layout, while the
// header declares the load image so that data appended to the file (a
// package payload) is never loaded. A .COM cannot be larger than 64 KB and
// would load it all.
//
// Prints the image size and the room left in the 64 KB segment.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using byte_buffer = std::vector<unsigned char>;

const uint32_t ORIGIN = 0x100;
const uint32_t SEGMENT_LIMIT = 0xFFF0;  // as the linker script asserts

bool read_file(const char *path, byte_buffer &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint32_t get16(const byte_buffer &b, size_t at)
{
    return b.at(at) | b.at(at + 1) << 8;
}
uint32_t get32(const byte_buffer &b, size_t at)
{
    return get16(b, at) | get16(b, at + 2) << 16;
}

void put16(byte_buffer &b, size_t at, uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// The value of a symbol in an ELF32 little-endian file, or false.
bool elf_symbol(const byte_buffer &elf, const char *name, uint32_t &value)
{
    if (elf.size() < 52 ||
        std::memcmp(elf.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        elf[4] != 1 || elf[5] != 1)
        return false;
    uint32_t shoff = get32(elf, 0x20), shentsize = get16(elf, 0x2E), shnum = get16(elf, 0x30);
    for (uint32_t i = 0; i < shnum; ++i) {
        size_t sh = shoff + i * shentsize;
        if (get32(elf, sh + 4) != 2)
            continue;  // SHT_SYMTAB
        uint32_t symoff = get32(elf, sh + 16), symsize = get32(elf, sh + 20);
        uint32_t entsize = get32(elf, sh + 36);
        size_t strsh = shoff + get32(elf, sh + 24) * shentsize;
        uint32_t stroff = get32(elf, strsh + 16);
        for (uint32_t at = symoff; entsize && at + entsize <= symoff + symsize; at += entsize) {
            size_t n = stroff + get32(elf, at);
            if (n < elf.size() && std::strcmp(reinterpret_cast<const char *>(&elf[n]), name) == 0) {
                value = get32(elf, at + 4);
                return true;
            }
        }
    }
    return false;
}

std::string base_name(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dosmz PROGRAM.ELF PROGRAM.BIN OUTPUT.EXE\n");
        return 2;
    }
    byte_buffer elf, image;
    if (!read_file(argv[1], elf) || !read_file(argv[2], image)) {
        std::fprintf(stderr, "dosmz: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    uint32_t stack_top = 0;
    if (!elf_symbol(elf, "__stack_top", stack_top)) {
        std::fprintf(stderr, "dosmz: %s has no __stack_top\n", argv[1]);
        return 1;
    }
    uint32_t image_end = ORIGIN + image.size();
    if (stack_top > SEGMENT_LIMIT || stack_top < image_end) {
        std::fprintf(stderr, "dosmz: %s: memory end %#x does not fit the tiny model\n", argv[1],
                     stack_top);
        return 1;
    }

    const uint32_t header_size = 32;
    uint32_t file_size = header_size + image.size();
    // Paragraphs needed after the load image: .bss and the stack.
    uint32_t image_paragraphs = (image.size() + 15) / 16;
    uint32_t memory_paragraphs = (stack_top - ORIGIN + 15) / 16;
    uint32_t min_alloc =
        memory_paragraphs > image_paragraphs ? memory_paragraphs - image_paragraphs : 0;

    byte_buffer header(header_size, 0);
    header[0] = 'M';
    header[1] = 'Z';
    put16(header, 0x02, file_size % 512);          // bytes in the last page
    put16(header, 0x04, (file_size + 511) / 512);  // pages, the last one partial
    put16(header, 0x06, 0);                        // relocations
    put16(header, 0x08, header_size / 16);         // header paragraphs
    put16(header, 0x0A, min_alloc);
    put16(header, 0x0C, 0xFFFF);              // max alloc: as a .COM, all
    put16(header, 0x0E, 0xFFF0);              // SS, relative to the load segment
    put16(header, 0x10, stack_top & 0xFFFE);  // SP
    put16(header, 0x14, ORIGIN);              // IP
    put16(header, 0x16, 0xFFF0);              // CS
    put16(header, 0x18, 0x1C);                // relocation table (empty)

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(header.data()), header.size());
    out.write(reinterpret_cast<const char *>(image.data()), image.size());
    if (!out.flush()) {
        std::fprintf(stderr, "dosmz: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s: %u bytes; %u bytes of memory with .bss and stack; %u bytes left in 64 KB\n",
                base_name(argv[3]).c_str(), file_size, stack_top - ORIGIN,
                SEGMENT_LIMIT - stack_top);
    return 0;
}
