// The checksum list: one line through the entry scan, against the C
// library's sscanf(line, "%x %s") that the lists were written for; then the
// whole input as crcfile.crc through check(), over an in-memory disk.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fake_platform.h"
#include "platform/platform.h"
#include "verifier/scan.h"
#include "verifier/verifile.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the run of hexadecimal digits sscanf would convert.
size_t digit_run(const char *p)
{
    while (is_space(*p))
        p++;
    if (*p == '+' || *p == '-')
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    size_t n = 0;
    while (is_hex(p[n]))
        n++;
    return n;
}

void scan_one(const uint8_t *data, size_t size)
{
    // Exactly as long as the text: a read past its end is an overrun.
    size_t length = strnlen(reinterpret_cast<const char *>(data), size);
    char *line = static_cast<char *>(malloc(length + 1));
    memcpy(line, data, length);
    line[length] = '\0';
    std::string original(line);

    uint16_t value = 0;
    char *name = nullptr;
    scan_result result = scan_entry(line, &value, &name);

    unsigned expected_value = 0;
    std::string expected_name(length + 1, '\0');
    int matched = sscanf(original.c_str(), "%x %s", &expected_value, &expected_name[0]);
    expected_name.resize(strlen(expected_name.c_str()));

    switch (result) {
    case SCAN_BLANK:
        if (matched != EOF)
            abort();
        break;
    case SCAN_INCOMPLETE:
        if (matched != 0 && matched != 1)
            abort();
        break;
    case SCAN_ENTRY:
        if (matched != 2)
            abort();
        if (name < line || name >= line + length || *name == '\0')
            abort();
        if (std::string(name) != expected_name)
            abort();
        for (const char *p = name; *p != '\0'; p++)
            if (is_space(*p))
                abort();
        // Beyond 16 digits the C library saturates; the list's value is
        // taken modulo 65536 either way below that.
        if (digit_run(original.c_str()) <= 16 && value != static_cast<uint16_t>(expected_value))
            abort();
        break;
    }
    free(line);
}

void check_list(const uint8_t *data, size_t size)
{
    fake::reset();
    fake::files["C:\\CRCFILE.CRC"].data.assign(reinterpret_cast<const char *>(data), size);
    fake::files["C:\\ABC.TXT"].data = "abc";
    fake::files["C:\\EMPTY.DAT"].data = "";
    fake::files["C:\\SUB"].attributes = OS_ATTR_DIRECTORY;
    fake::files["C:\\SUB\\A.TXT"].data = "a";
    fake::on_change = [](const std::string &) { abort(); };  // verifile writes nothing
    num = 0;
    flag = 0;
    int status = fake::run([] { check(); });
    if (status != -1 || fake::open_handles != 0)
        abort();
    if (flag != 0 && flag != 1)
        abort();
    if (num < 0)
        abort();
    // A list that passes has every entry opened and read: no report at all.
    if (flag == 0 && !fake::err.empty())
        abort();
    if (!fake::changes.empty())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    scan_one(data, size);
    check_list(data, size);
    return 0;
}
