#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into corpus/<target>/.

Run from anywhere: python3 fuzz/make_seeds.py. The seeds are small, typical
inputs and a few of each kind of trouble; the fuzzer finds the rest.
"""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def checksum_lists():
    lists = {
        "typical": "9618 abc.txt\r\n39d9 digits.txt\r\n0 empty.dat\r\n",
        "forms": "0x9618 abc.txt\n0X9618 ABC.TXT\n+39D9 c:digits.txt\n-69e8 abc.txt\n00009618 abc.txt\n"
                 "FACE a.txt\n0xbeef a.txt\n",
        "text_after_name": "  \t9618 \t abc.txt  shipped with 1.0\r\n",
        "ctrl_z": "9618 abc.txt\r\n\x1a1234 gone.txt\r\n",
        "incomplete": "\n39d9\nzz.txt\n- abc.txt\n0x abc.txt\n0xg abc.txt\n",
        "long_line": "9618 " + "n" * 90 + "\n9618 abc.txt" + " " * 70 + "x\n",
        "long_number": "123456789abcdef0123 abc.txt\nffffffffffffffffffff a.txt\n",
        "paths": "9618 sub\\a.txt\n9618 ..\\..\\abc.txt\n9618 c:\\abc.txt\n9618 nul\n",
        "no_newline": "9618 abc.txt",
        "name_64": "9618 " + "m" * 64 + "\n",
    }
    for name, text in lists.items():
        write("fuzz_checksum_list", name, text)


def command_line(args, own, cwd="", stdin="", drive=2):
    head = bytes([min(len(args), 5) | (drive << 3)])
    fields = [own] + args + [cwd]
    return head + b"".join(f.encode("latin-1") + b"\0" for f in fields) + stdin.encode("latin-1")


def select_modes():
    seeds = {
        "interactive_defaults": command_line([], "A:\\AUINSTAL.EXE", stdin="\n\n"),
        "interactive_typed": command_line([], "a:\\vpinstal.exe", stdin="C:\\Vortexp\\\r\nd:\\shows\n"),
        "interactive_eof": command_line([], "B:\\V_INSTAL.EXE"),
        "interactive_long": command_line([], "A:\\AUINSTAL.EXE", stdin="c:\\" + "a" * 90 + "\n\n"),
        "interactive_relative": command_line([], "A:\\AUINSTAL.EXE", cwd="WORK\\SUB",
                                             stdin="aurora\n  c:shows\n"),
        "update": command_line(["auupdate", "c:\\aurora", "c:\\shows"], "A:\\SETUP.EXE"),
        "update_case": command_line(["XxUpDaTe", "C:\\OS\\", "D:\\Shows\\\\"], "C:\\TMP\\X.EXE"),
        "force": command_line(["470instal", "c:/tx/", "\\shows"], "A:\\AUINSTAL.EXE", cwd="DOS"),
        "root": command_line(["v_update", "c:\\", "c:"], "A:\\AUINSTAL.EXE"),
        "at_the_limits": command_line(["vpupdate", "c:\\" + "p" * 63, "c:\\" + "s" * 64], "A:\\X.EXE"),
        "past_the_limits": command_line(["vpupdate", "c:\\" + "p" * 64, "c:\\" + "s" * 65], "A:\\X.EXE"),
        "too_long": command_line(["vpupdate", "c:\\" + "p" * 70, "c:\\" + "s" * 70], "A:\\X.EXE"),
        "wrong_count": command_line(["auupdate", "c:\\aurora"], "A:\\AUINSTAL.EXE"),
        "unknown": command_line(["setup"], "A:\\SETUP.EXE"),
        "help_like": command_line(["?x", "a", "b"], "A:\\AUINSTAL.EXE"),
        "odd_own_path": command_line([], "  a:/dir.v1/AUINSTAL", stdin="\n\n"),
    }
    for name, data in seeds.items():
        write("fuzz_select_mode", name, data)


def dos_paths():
    seeds = {
        "file": b"\0file.txt",
        "nested": b"\0c:\\x\\y\\..\\Y.TXT",
        "up_and_out": b"\0..\\..\\..\\..\\c-side\\secret.txt",
        "drive_d": b"\1D:\\inner\\..\\..\\..\\z.dat",
        "cwd_then_relative": b"\0x\\y\0..\\..\\..\\file.txt",
        "d_cwd": b"\0d:inner\0d:..\\..\\z.dat",
        "mixed_case": b"\0C:/MIXED/../x/y.txt",
        "nul": b"\0x\\nul.txt",
        "dots": b"\0...\\..\\....",
        "pattern": b"\x08c:\\x\\*.*",
        "parent": b"\x04c:\\x\\newfile.txt",
        "bad_chars": b"\0c:\\a|b\\c:d",
    }
    for name, data in seeds.items():
        write("fuzz_dos_path", name, data)


def zip_bytes(entries, compression=zipfile.ZIP_STORED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def packages():
    files = [("470OS.EXE", bytes(range(256)) * 20), ("config.sys", b"FILES=30\r\n"),
             ("empty.dat", b""), ("lumarc.ssf", b"\x1a\r\n\0show\n" + b"x" * 1100)]
    write("fuzz_package", "stored", zip_bytes(files))
    write("fuzz_package", "deflated", zip_bytes(files, zipfile.ZIP_DEFLATED))
    write("fuzz_package", "with_stub", b"MZ" + b"\x90" * 300 + zip_bytes(files[:2]))
    write("fuzz_package", "replace_config", zip_bytes([("CONFIG.SYS", b"new config\r\n")]))
    write("fuzz_package", "bad_names", zip_bytes([("..\\evil.txt", b"x"), ("nul.txt", b"x")]))
    write("fuzz_package", "duplicate", zip_bytes([("a.txt", b"1"), ("A.TXT", b"2")]))
    link = zipfile.ZipInfo("link.txt")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    write("fuzz_package", "symlink", zip_bytes([(link, b"../outside.txt")]))
    good = zip_bytes([("good.txt", b"good data")])
    at = good.index(b"good data")
    write("fuzz_package", "bad_crc", good[:at] + b"G" + good[at + 1:])
    write("fuzz_package", "cut", zip_bytes(files)[:-30])
    # A deflate stream with a stored, a fixed and a dynamic block.
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = raw.compress(b"abc" * 500) + raw.flush(zlib.Z_FULL_FLUSH) + raw.compress(bytes(range(256))) + raw.flush()
    body = b"abc" * 500 + bytes(range(256))
    name = b"mixed.bin"
    crc = zlib.crc32(body)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), len(body),
                        len(name), 0) + name + data
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data),
                          len(body), len(name), 0, 0, 0, 0, 0x20, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    write("fuzz_package", "deflate_blocks", local + central + end)


if __name__ == "__main__":
    checksum_lists()
    select_modes()
    dos_paths()
    packages()
