// SCREEN.EXE: writes the text on the screen into a file.
//
//   SCREEN FILE
//
// What a batch file echoes in DOSBox's own shell goes to the screen and
// nowhere else: that shell cannot redirect the output of a called batch
// file, and a nested "COMMAND /C" stops its batch file as soon as a called
// one ends. So the harness clears the screen, runs the batch file, and then
// reads the screen back. Each row becomes a line ending in CR LF, without
// its trailing blanks; empty rows at the bottom are left out.
//
// The screen is read from video memory: segment B800h (B000h in mode 7),
// the columns from the BIOS data area at 0040:004Ah, the rows from
// 0040:0084h (rows minus one, set by EGA and later BIOSes; 25 otherwise).
#include "platform/dos/int21.h"
#include "platform/platform.h"

namespace {

char text[132 * 60 + 2 * 60 + 1];

}  // namespace

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    if (argc != 2)
        return 2;
    unsigned columns = dos::peek16(0x40, 0x4A);
    unsigned rows = dos::peek(0x40, 0x84) + 1u;
    if (columns == 0 || columns > 132)
        columns = 80;
    if (rows < 2 || rows > 60)
        rows = 25;
    uint16_t segment = dos::peek(0x40, 0x49) == 7 ? 0xB000 : 0xB800;

    // Each row without its trailing blanks; LAST is the end of the last
    // row that holds any text.
    size_t used = 0, last = 0;
    for (unsigned row = 0; row < rows; ++row) {
        size_t start = used, end = used;
        for (unsigned column = 0; column < columns; ++column) {
            char c = static_cast<char>(
                dos::peek(segment, static_cast<uint16_t>((row * columns + column) * 2)));
            if (c == '\0')
                c = ' ';
            text[used++] = c;
            if (c != ' ')
                end = used;
        }
        used = end;
        text[used++] = '\r';
        text[used++] = '\n';
        if (end > start)
            last = used;
    }

    os_file file;
    if (os_create(argv[1], &file) != OS_OK)
        return 1;
    size_t done;
    os_write(file, text, last, &done);
    os_close(file);
    return 0;
}
