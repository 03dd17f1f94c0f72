#!/bin/bash
# Package benchmark: a product of about 50 MB, packaged by mkpackage.
#
#   bench/package_bench.sh [BUILD_DIR]      (default: build beside bench/)
#
# Prints, measured side by side in this one run:
#   - the package's size against zip -9 of the same files (goal: <= 1.05);
#   - an unattended install (deskprep auupdate, host build, output to
#     /dev/null) against cp + unzip -o -q of the same package into an empty
#     directory (goal: <= 1.3) and against bsdtar -xf of it (goal: <= 1.5),
#     medians of RUNS rounds, each running all three in a turning order;
#   - mkpackage against zip -9 of BIG_MIB MiB (the product's files over and
#     over; goal: <= 0.5 on 4 cores or more), on every core and on four
#     (taskset -c 0-3), medians of MKPACKAGE_RUNS rounds in a turning order,
#     and whether one thread makes the same bytes;
#   - the peak memory of each program (GNU time), mkpackage's on both
#     inputs (goal: <= 64 MiB whatever the input).
#
# The files are made here: text (manuals, settings, a show) and
# machine-code-like programs that deflate to about two thirds, the same on
# every run, and random bytes for the recordings and media, which are
# compressed already. Needs perl, zip and unzip; bsdtar (Debian's
# libarchive-tools) is installed when missing and run as root, and its row
# is left out, saying why, when it cannot be.
set -euo pipefail
export LC_ALL=C

RUNS=${RUNS:-5}
MKPACKAGE_RUNS=${MKPACKAGE_RUNS:-3}
BIG_MIB=${BIG_MIB:-272}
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
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The largest resident size of a command and the processes it waited for,
# in MiB, as GNU time reports it from the kernel's accounting; "?" without
# GNU time. The command's own output goes to /dev/null.
peak_mib() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
    else
        echo "?"
    fi
}

# The install, from C:'s root: "$@" AUINSTAL.EXE auupdate ...
run_install() {
    (cd "$work/drive/c" &&
     env -i DOS_DRIVE_A="$floppy" DOS_DRIVE_C="$work/drive/c" PATH="$bin" COMSPEC="$bin/command" \
         "$@" "$floppy/AUINSTAL.EXE" auupdate 'c:\aurora' 'c:\shows')
}

install_once() {
    rm -rf "$work/drive"
    mkdir -p "$work/drive/c"
    local start=$EPOCHREALTIME status=0
    run_install >/dev/null || status=$?
    local end=$EPOCHREALTIME
    if [ "$status" -ne 0 ] || ! cmp -s "$files/manual.txt" "$work/drive/c/aurora/manual.txt"; then
        echo "package_bench: the install failed (status $status)" >&2
        exit 1
    fi
    seconds_of "$start" "$end"
}

unzip_once() {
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

bsdtar_once() {
    rm -rf "$work/peer"
    mkdir -p "$work/peer"
    local start=$EPOCHREALTIME
    (cd "$work/peer" && bsdtar -xf "$floppy/auinstal.z")
    local end=$EPOCHREALTIME
    cmp -s "$files/manual.txt" "$work/peer/manual.txt" ||
        { echo "package_bench: bsdtar did not unpack the package" >&2; exit 1; }
    seconds_of "$start" "$end"
}

# bsdtar reads the package as the ZIP archive it is, without copying it
# first: the plainest unpacking there is. Debian has it in libarchive-tools.
if ! command -v bsdtar >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "package_bench: installing libarchive-tools (bsdtar)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        libarchive-tools >/dev/null 2>&1 || true
fi
have_bsdtar=false
command -v bsdtar >/dev/null && have_bsdtar=true

# Each round runs every program once, in an order that turns by one each
# round, so that none always meets a warm or a cold cache first.
installs=() unzips=() bsdtars=()
for ((i = 0; i < RUNS; i++)); do
    for ((k = 0; k < 3; k++)); do
        case $(((i + k) % 3)) in
        0) installs+=("$(install_once)") ;;
        1) unzips+=("$(unzip_once)") ;;
        2) if $have_bsdtar; then bsdtars+=("$(bsdtar_once)"); fi ;;
        esac
    done
done
install_median=$(median "${installs[@]}")
unzip_median=$(median "${unzips[@]}")
# Peak memory, once more outside the timed rounds: of the install's
# processes (the installer, the interpreter, the stub) and of each peer.
rm -rf "$work/drive" && mkdir -p "$work/drive/c"
if [ -x /usr/bin/time ]; then
    install_peak=$(run_install /usr/bin/time -f %M 2>&1 >/dev/null | tail -n 1 |
                   awk '{ printf "%.1f", $1 / 1024 }')
else
    install_peak="?"
fi
rm -rf "$work/peer" && mkdir -p "$work/peer" && cp "$floppy/auinstal.z" "$work/peer/"
unzip_peak=$(cd "$work/peer" && peak_mib unzip -o -q auinstal.z)
unzip_ratio=$(ratio "$install_median" "$unzip_median")
echo "install of the package (deskprep auupdate, $(printf '%.3f' "$install_median") s," \
     "peak $install_peak MiB):"
printf '  / (cp + unzip -o -q)  %.3f s, peak %s MiB: %s, goal <= 1.3 (%s)\n' \
    "$unzip_median" "$unzip_peak" "$unzip_ratio" "$(verdict "$unzip_ratio" 1.3)"
if $have_bsdtar; then
    bsdtar_median=$(median "${bsdtars[@]}")
    rm -rf "$work/peer" && mkdir -p "$work/peer"
    bsdtar_peak=$(cd "$work/peer" && peak_mib bsdtar -xf "$floppy/auinstal.z")
    bsdtar_ratio=$(ratio "$install_median" "$bsdtar_median")
    printf '  / bsdtar -xf          %.3f s, peak %s MiB: %s, goal <= 1.5 (%s)\n' \
        "$bsdtar_median" "$bsdtar_peak" "$bsdtar_ratio" "$(verdict "$bsdtar_ratio" 1.5)"
else
    echo "  / bsdtar -xf: not measured (bsdtar is not installed: Debian's libarchive-tools)"
fi

# --- mkpackage against zip -9 on a large input ---------------------------------

# The product's files again and again under names of their own (links,
# not copies: the programs read the same cached bytes), up to BIG_MIB.
big=$work/big
mkdir -p "$big"
big_total=0 set=1
while [ "$big_total" -lt $((BIG_MIB << 20)) ]; do
    n=0
    for name in $names; do
        n=$((n + 1))
        ln "$files/$name" "$big/$(printf 'b%d%02d' "$set" "$n").${name##*.}"
        big_total=$((big_total + $(size_of "$files/$name")))
        [ "$big_total" -ge $((BIG_MIB << 20)) ] && break
    done
    set=$((set + 1))
done
big_names=$(cd "$big" && ls)
big_count=$(echo "$big_names" | wc -l)
cat "$big"/* >/dev/null

# mkpackage_once [taskset -c CPUS]: the time of one mkpackage of the input.
mkpackage_once() {
    rm -f "$work/big.z"
    local start=$EPOCHREALTIME
    (cd "$big" && "$@" "$bin/mkpackage" -q -o "$work/big.z" $big_names)
    seconds_of "$start" "$EPOCHREALTIME"
}

zip_once() {
    rm -f "$work/big.zip"
    local start=$EPOCHREALTIME
    (cd "$big" && zip -9 -q "$work/big.zip" $big_names)
    seconds_of "$start" "$EPOCHREALTIME"
}

# Besides on every core, on four of them (taskset): the fewest the goal is
# for. mkpackage runs a thread for each processor it may run on.
cores=$(nproc)
four=false
[ "$cores" -ge 4 ] && command -v taskset >/dev/null && four=true
makes=() zips=() fours=()
for ((i = 0; i < MKPACKAGE_RUNS; i++)); do
    for ((k = 0; k < 3; k++)); do
        case $(((i + k) % 3)) in
        0) makes+=("$(mkpackage_once)") ;;
        1) zips+=("$(zip_once)") ;;
        2) if $four; then fours+=("$(mkpackage_once taskset -c 0-3)"); fi ;;
        esac
    done
done
make_median=$(median "${makes[@]}")
zip_median=$(median "${zips[@]}")
make_ratio=$(ratio "$make_median" "$zip_median")
if [ "$cores" -ge 4 ]; then
    time_verdict=$(verdict "$make_ratio" 0.5)
else
    time_verdict="not judged: the goal is for 4 cores or more"
fi
mkpackage_once >/dev/null  # the package of every core, for the checks below

# The same bytes on one thread as on one per core, and an archive that
# unzip and the stub both read through.
(cd "$big" && MKPACKAGE_THREADS=1 "$bin/mkpackage" -q -o "$work/big1.z" $big_names)
cmp -s "$work/big.z" "$work/big1.z" && same="the same bytes" || same="NOT the same bytes"
unzip -t -qq "$work/big.z" >/dev/null 2>&1 && tested="passes" || tested="FAILS"
mkdir -p "$work/unpacked" && ln "$work/big.z" "$work/unpacked/letmeout"
(cd "$work/unpacked" && DOS_DRIVE_C="$work/unpacked" ./letmeout -t >/dev/null 2>&1) &&
    stub_tested="passes" || stub_tested="FAILS"

# Peak memory, outside the timed rounds, on this input and on the small one.
make_peak=$(cd "$big" && peak_mib "$bin/mkpackage" -q -o "$work/big.z" $big_names)
small_peak=$(cd "$files" && peak_mib "$bin/mkpackage" -q -o "$work/small.z" $names)
zip_peak=$(cd "$big" && rm -f "$work/big.zip" && peak_mib zip -9 -q "$work/big.zip" $big_names)
peak_verdict=$(awk -v a="$make_peak" -v b="$small_peak" \
    'BEGIN { print (a != "?" && a <= 64 && b <= 64) ? "met" : "NOT met" }')

echo "mkpackage of $big_count files, $(mb "$big_total"), $cores cores, $MKPACKAGE_RUNS runs each:"
printf '  mkpackage %.3f s / zip -9 %.3f s: %s, goal <= 0.5 on 4 cores or more (%s)\n' \
    "$make_median" "$zip_median" "$make_ratio" "$time_verdict"
if $four; then
    four_median=$(median "${fours[@]}")
    four_ratio=$(ratio "$four_median" "$zip_median")
    printf '  on 4 cores (taskset -c 0-3): mkpackage %.3f s / zip -9: %s, goal <= 0.5 (%s)\n' \
        "$four_median" "$four_ratio" "$(verdict "$four_ratio" 0.5)"
fi
echo "  peak memory: mkpackage $make_peak MiB ($small_peak MiB on the $(mb "$total") above)," \
     "zip -9 $zip_peak MiB; goal <= 64 MiB whatever the input ($peak_verdict)"
echo "  one thread and $cores threads: $same; unzip -t $tested, letmeout -t $stub_tested"
