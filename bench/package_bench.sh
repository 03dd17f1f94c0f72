#!/bin/bash
# Package benchmark: a product of about 50 MB, packaged by mkpackage.
#
#   bench/package_bench.sh [BUILD_DIR]      (default: build beside bench/)
#
# Prints, measured side by side in this one run:
#   - the package's size against zip -9 of the same files (goal: <= 1.05);
#   - an unattended install (deskprep auupdate, host build, output to
#     /dev/null) against cp + unzip -o -q of the same package into an empty
#     directory (goal: <= 1.3), medians of RUNS runs of each, interleaved.
#
# The files are made here: text (manuals, settings, a show) and
# machine-code-like programs that deflate to about two thirds, the same on
# every run, and random bytes for the recordings and media, which are
# compressed already. Needs perl, zip and unzip.
set -euo pipefail
export LC_ALL=C

RUNS=${RUNS:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
bin=$build/bin

for tool in mkpackage deskprep command attrib.exe letmeout; do
    [ -x "$bin/$tool" ] || { echo "package_bench: $bin/$tool is missing (build first)" >&2; exit 1; }
done
for tool in perl zip unzip; do
    command -v "$tool" >/dev/null || { echo "package_bench: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d -t package-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
files=$work/files
mkdir -p "$files"

# --- The product's files ------------------------------------------------------

perl - "$files" <<'PERL'
use strict;
use warnings;
my $dir = shift;
my $seed = 20261222;
# A fixed generator, so that every run and machine makes the same files.
sub rnd { $seed = ($seed * 1103515245 + 12345) & 0x7fffffff; return $seed >> 8; }
# Skewed towards small numbers, as word and instruction frequencies are.
sub pick { my $n = shift; my $u = rnd() / 8388608; return int($n * $u * $u * $u); }

my @syllables = qw(ka lo mi ne ru ta shi ve dor lan gra pex ul om ar fen tri zo bel cus ix na);
my @words = map { my $w = ''; $w .= $syllables[rnd() % @syllables] for 0 .. rnd() % 3; $w } 1 .. 3000;
unshift @words, qw(the a of to and in is for show cue channel level fade scene deck light);

sub put {
    my ($name, $data) = @_;
    open my $f, '>:raw', "$dir/$name" or die "$name: $!";
    print $f $data;
    close $f;
}

sub prose {
    my $size = shift; my $s = ''; my $line = '';
    while (length $s < $size) {
        my $word = $words[pick(scalar @words)];
        $word = ucfirst $word if rnd() % 12 == 0;
        $line .= $word . (rnd() % 10 == 0 ? '. ' : rnd() % 15 == 0 ? ', ' : ' ');
        if (length $line > 68) { $s .= $line . "\r\n"; $line = ''; $s .= "\r\n" if rnd() % 9 == 0; }
    }
    return substr $s, 0, $size;
}

sub settings {
    my $size = shift; my $s = '';
    while (length $s < $size) {
        $s .= "[" . $words[pick(300)] . "." . (rnd() % 64) . "]\r\n" if rnd() % 12 == 0;
        $s .= $words[pick(200)] . "_" . $words[pick(scalar @words)] . "=" .
              (rnd() % 3 ? rnd() % 1000 : $words[pick(scalar @words)]) . "\r\n";
    }
    return substr $s, 0, $size;
}

sub show {
    my $size = shift; my $s = ''; my $cue = 1;
    while (length $s < $size) {
        $s .= sprintf "CUE %d FADE %d.%d\r\n", $cue++, rnd() % 20, rnd() % 10;
        $s .= sprintf "  CH %d AT %d\r\n", 1 + rnd() % 512, rnd() % 256 for 0 .. rnd() % 12;
    }
    return substr $s, 0, $size;
}

# Machine code: instructions from a skewed set, addresses and constants,
# padding, and message strings.
my @ops = map { join '', map { chr(rnd() & 255) } 0 .. rnd() % 5 } 1 .. 4096;
sub program {
    my $size = shift; my $s = '';
    while (length $s < $size) {
        my $r = rnd() % 100;
        if ($r < 72) { $s .= $ops[pick(scalar @ops)]; }
        elsif ($r < 86) { $s .= pack 'V', rnd() * 97; }
        elsif ($r < 96) { $s .= pack 'v', rnd() % 4096; }
        elsif ($r < 99) { $s .= "\0" x (rnd() % 24); }
        else { $s .= prose(40 + rnd() % 200) . "\0"; }
    }
    return substr $s, 0, $size;
}

my $mb = 1 << 20;
put('470os.exe', program(7 * $mb));
put('479os.exe', program(6 * $mb));
put('introvue.exe', program(int(2.5 * $mb)));
put('hwprobe.exe', program($mb / 2));
put('lumdrv.sys', program(300_000));
put($_, program(545)) for qw(470os.pif 479os.pif);
put($_, settings(800_000)) for qw(470os.vin 479os.vin 470au.vin 470vp.vin);
put('fixtures.lib', settings(int(2.5 * $mb)));
put('manual.txt', prose(4 * $mb));
put('help.txt', prose(2 * $mb));
put('demo.shw', show($mb));
put('config.sys', "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\nBUFFERS=20\r\n");
put('autoexec.bat', "\@echo off\r\nPATH C:\\DOS;C:\\AURORA\r\n");
put('autoexec.pct', "\@echo off\r\nPATH C:\\DOS;C:\\AURORA\r\nLH C:\\AURORA\\LUMDRV.SYS\r\n");
put('autoexec.tst', "\@echo off\r\nPATH C:\\DOS\r\n");
PERL
# Recordings and media: compressed already.
for file in 470code.rec:1024 470boot.rec:512 intro.vid:8192 sounds.snd:6144 images.pak:6144; do
    head -c $((${file#*:} * 1024)) /dev/urandom > "$files/${file%:*}"
done

names=$(cd "$files" && ls)
count=$(echo "$names" | wc -l)
total=$(cd "$files" && cat $names | wc -c)

# --- Sizes --------------------------------------------------------------------

size_of() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# "met" or "NOT met": whether ratio $1 is at most goal $2.
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g) ? "met" : "NOT met" }'; }
mb() { awk -v n="$1" 'BEGIN { printf "%.2f MB", n / 1048576 }'; }

start=$EPOCHREALTIME
(cd "$files" && "$bin/mkpackage" -q -o "$work/auinstal.z" $names)
build_seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
(cd "$files" && zip -9 -q "$work/files.zip" $names)
zip_size=$(size_of "$work/files.zip")
package_size=$(size_of "$work/auinstal.z")
stub_size=$(size_of "$bin/letmeout")
archive_size=$((package_size - stub_size))
dos_line=""
if (cd "$files" && "$bin/mkpackage" -q -o "$work/dos.z" --dos $names) 2>/dev/null; then
    dos_size=$(size_of "$work/dos.z")
    dos_line="  with the DOS stub:  $(ratio "$dos_size" "$zip_size")  ($(mb "$dos_size"))"
fi

echo "package_bench: $count files, $(mb "$total"); $(nproc) cores; $RUNS runs each"
echo "package size / zip -9 ($(mb "$zip_size")), goal <= 1.05 (mkpackage took ${build_seconds} s):"
echo "  archive alone:      $(ratio "$archive_size" "$zip_size")  ($(mb "$archive_size"))"
[ -n "$dos_line" ] && echo "$dos_line"
host_ratio=$(ratio "$package_size" "$zip_size")
echo "  with the host stub: $host_ratio  ($(mb "$package_size"), stub $(mb "$stub_size"); $(verdict "$host_ratio" 1.05))"

# --- Install against cp + unzip -------------------------------------------------

# The floppy, as an install finds it: the installer, its package and the
# show settings file.
floppy=$work/floppy
mkdir -p "$floppy"
cp "$bin/deskprep" "$floppy/AUINSTAL.EXE"
cp "$work/auinstal.z" "$floppy/auinstal.z"
printf 'show settings\r\n' > "$floppy/lumarc.ssf"

seconds_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }

install_once() {
    rm -rf "$work/drive"
    mkdir -p "$work/drive/c"
    local start=$EPOCHREALTIME status=0
    (cd "$work/drive/c" &&
     env -i DOS_DRIVE_A="$floppy" DOS_DRIVE_C="$work/drive/c" PATH="$bin" COMSPEC="$bin/command" \
         "$floppy/AUINSTAL.EXE" auupdate 'c:\aurora' 'c:\shows' >/dev/null) || status=$?
    local end=$EPOCHREALTIME
    if [ "$status" -ne 0 ] || ! cmp -s "$files/manual.txt" "$work/drive/c/aurora/manual.txt"; then
        echo "package_bench: the install failed (status $status)" >&2
        exit 1
    fi
    seconds_of "$start" "$end"
}

peer_once() {
    rm -rf "$work/peer"
    mkdir -p "$work/peer"
    local start=$EPOCHREALTIME
    cp "$floppy/auinstal.z" "$work/peer/auinstal.z"
    (cd "$work/peer" && unzip -o -q auinstal.z >/dev/null)
    local end=$EPOCHREALTIME
    cmp -s "$files/manual.txt" "$work/peer/manual.txt" ||
        { echo "package_bench: unzip did not unpack the package" >&2; exit 1; }
    seconds_of "$start" "$end"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

installs=()
peers=()
for ((i = 0; i < RUNS; i++)); do
    # Alternate which goes first, so that neither always meets a warm or a
    # cold cache.
    if ((i % 2 == 0)); then
        installs+=("$(install_once)")
        peers+=("$(peer_once)")
    else
        peers+=("$(peer_once)")
        installs+=("$(install_once)")
    fi
done
install_median=$(median "${installs[@]}")
peer_median=$(median "${peers[@]}")
printf 'install / (cp + unzip -o), goal <= 1.3:\n'
# Peak memory, once more outside the timed rounds: the largest resident
# size of the install's processes (the installer, the interpreter, the stub)
# and of unzip, as GNU time reports it from the kernel's accounting.
peaks=""
if [ -x /usr/bin/time ]; then
    rm -rf "$work/drive" && mkdir -p "$work/drive/c"
    install_kb=$(cd "$work/drive/c" && env -i DOS_DRIVE_A="$floppy" DOS_DRIVE_C="$work/drive/c" \
        PATH="$bin" COMSPEC="$bin/command" /usr/bin/time -f %M "$floppy/AUINSTAL.EXE" auupdate \
        'c:\aurora' 'c:\shows' 2>&1 >/dev/null | tail -n 1)
    rm -rf "$work/peer" && mkdir -p "$work/peer" && cp "$floppy/auinstal.z" "$work/peer/"
    unzip_kb=$(cd "$work/peer" && /usr/bin/time -f %M unzip -o -q auinstal.z 2>&1 >/dev/null | tail -n 1)
    peaks=$(awk -v a="$install_kb" -v b="$unzip_kb" \
        'BEGIN { printf "  peak memory: install %.1f MiB, unzip %.1f MiB\n", a / 1024, b / 1024 }')
fi
install_ratio=$(ratio "$install_median" "$peer_median")
printf '  deskprep auupdate %.3f s, cp + unzip -o -q %.3f s: %s (%s)\n' \
    "$install_median" "$peer_median" "$install_ratio" "$(verdict "$install_ratio" 1.3)"
if [ -n "$peaks" ]; then echo "$peaks"; fi
