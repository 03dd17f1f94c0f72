#!/bin/bash
# Package surveys: how the package stub's time grows with the number of
# entries. Packages of small files (a line each, stored) at several sizes;
# for each, measured side by side in this one run, per entry:
#   - letmeout -l against unzip -l of the same package;
#   - letmeout -t against unzip -t;
#   - an unattended install (deskprep auupdate: the stub's -o and the
#     installer's check of what it unpacked) against cp + unzip -o -q;
# and under DOSBox, the DOS stub's -l, -t and -o (into an empty directory)
# against DOS's DIR of the same files (-o against DOS's COPY of them into an
# empty directory; DOSBox's start and end, timed alone, taken off each).
#
#   bench/survey_bench.sh [BUILD_DIR]      (default: build beside bench/)
#
# Settings (environment):
#   RUNS                  rounds; medians are printed (default 3)
#   SURVEY_SIZES          entries on the host (default "1000 10000 65535")
#   SURVEY_INSTALL_SIZES  entries of the installs (default "1000 10000 65535")
#   SURVEY_DOSBOX_SIZES   entries under DOSBox (default "1000 3000"; "" skips)
# Needs perl, unzip and, for the DOS part, dosbox and a DOS build.
set -euo pipefail
export LC_ALL=C

RUNS=${RUNS:-3}
sizes=${SURVEY_SIZES-1000 10000 65535}
install_sizes=${SURVEY_INSTALL_SIZES-1000 10000 65535}
dos_sizes=${SURVEY_DOSBOX_SIZES-1000 3000}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
bin=$build/bin

for tool in mkpackage deskprep command attrib.exe letmeout; do
    [ -x "$bin/$tool" ] || { echo "survey_bench: $bin/$tool is missing (build first)" >&2; exit 1; }
done
for tool in perl unzip; do
    command -v "$tool" >/dev/null || { echo "survey_bench: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d -t survey-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

seconds_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds that the command takes, its output on /dev/null.
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "survey_bench: failed: $*" >&2; exit 1; }
    seconds_of "$start" "$EPOCHREALTIME"
}
# Median seconds of RUNS rounds of two commands, interleaved: "ours peer".
side_by_side() {
    local ours=() peers=() i
    for ((i = 0; i < RUNS; i++)); do
        if ((i % 2 == 0)); then
            ours+=("$("$1")")
            peers+=("$("$2")")
        else
            peers+=("$("$2")")
            ours+=("$("$1")")
        fi
    done
    echo "$(median "${ours[@]}") $(median "${peers[@]}")"
}
# A line of the table: what, entries, our seconds, the peer, its seconds.
report() {
    awk -v what="$1" -v n="$2" -v a="$3" -v peer="$4" -v b="$5" 'BEGIN {
        printf "  %-18s %6d entries: %8.2f us/entry, %-16s %8.2f us/entry: %6.2f\n",
               what, n, a * 1e6 / n, peer, b * 1e6 / n, (b > 0 ? a / b : 0) }'
}

# The product's files an install needs, and N - 16 small files of a line
# each under 8.3 names: the package's entries.
make_files() {
    local n=$1 dir=$2
    mkdir -p "$dir"
    cp "$here/../samples/product/"* "$dir/"
    perl -e 'my ($dir, $n) = @ARGV;
        for my $i (1 .. $n) {
            my $name = sprintf "%s/F%06d.%s", $dir, $i, (qw(TXT DAT CFG SHW))[$i % 4];
            open my $f, ">", $name or die "$name: $!"; print $f "file $i\r\n"; close $f;
        }' "$dir" $((n - $(ls "$dir" | wc -l)))
}

# Whether the list $2... holds $1.
listed() { local n=$1; shift; printf '%s\n' "$@" | grep -qx "$n"; }

list_ours() { timed "$package" -l; }
list_peer() { timed unzip -l "$package"; }
test_ours() { timed "$package" -t; }
test_peer() { timed unzip -t -q "$package"; }
install_ours() {
    rm -rf "$work/drive" && mkdir -p "$work/drive/c"
    local start=$EPOCHREALTIME
    (cd "$work/drive/c" &&
     env -i DOS_DRIVE_A="$floppy" DOS_DRIVE_C="$work/drive/c" PATH="$bin" \
         COMSPEC="$bin/command" "$floppy/AUINSTAL.EXE" auupdate 'c:\aurora' 'c:\shows' \
         >/dev/null) || { echo "survey_bench: the install failed" >&2; exit 1; }
    seconds_of "$start" "$EPOCHREALTIME"
    [ -f "$work/drive/c/aurora/F000001.DAT" ] ||
        { echo "survey_bench: the install left no files" >&2; exit 1; }
}
install_peer() {
    rm -rf "$work/peer" && mkdir -p "$work/peer"
    local start=$EPOCHREALTIME
    cp "$package" "$work/peer/auinstal.z"
    (cd "$work/peer" && unzip -o -q auinstal.z >/dev/null 2>&1) || true
    seconds_of "$start" "$EPOCHREALTIME"
}

echo "survey_bench: $RUNS runs each, medians; per entry, then ours / the peer's"
echo "host:"
for n in $(printf '%s\n' $sizes $install_sizes | sort -n -u); do
    files=$work/files-$n
    make_files "$n" "$files"
    floppy=$work/floppy
    rm -rf "$floppy" && mkdir -p "$floppy"
    (cd "$files" && "$bin/mkpackage" -q -o "$floppy/auinstal.z" *)
    cp "$bin/deskprep" "$floppy/AUINSTAL.EXE"
    printf 'show settings\r\n' > "$floppy/lumarc.ssf"
    package=$floppy/auinstal.z
    if listed "$n" $sizes; then
        read -r a b <<< "$(side_by_side list_ours list_peer)"
        report "letmeout -l" "$n" "$a" "unzip -l" "$b"
        read -r a b <<< "$(side_by_side test_ours test_peer)"
        report "letmeout -t" "$n" "$a" "unzip -t" "$b"
    fi
    if listed "$n" $install_sizes; then
        read -r a b <<< "$(side_by_side install_ours install_peer)"
        report "install (-o)" "$n" "$a" "cp + unzip -o" "$b"
    fi
    rm -rf "$files" "$work/drive" "$work/peer"
done

# --- Under DOSBox --------------------------------------------------------------

dos_stub=$build/dos/LETMEOUT.EXE
if [ -z "$dos_sizes" ]; then
    exit 0
elif ! command -v dosbox >/dev/null || [ ! -f "$dos_stub" ]; then
    echo "DOSBox: skipped (no dosbox, or no DOS build in $build/dos)"
    exit 0
fi
cat > "$work/dosbox.conf" <<'CONF'
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[speaker]
pcspeaker=false
CONF
# Seconds of a DOSBox session that runs the DOS command line $1 in C:\.
session() {
    local start=$EPOCHREALTIME
    env HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 600 dosbox -conf "$work/dosbox.conf" -c "mount c $work/dos" -c "c:" \
        -c "$1" -c "exit" >/dev/null 2>&1 || { echo "survey_bench: DOSBox failed" >&2; exit 1; }
    seconds_of "$start" "$EPOCHREALTIME"
}
# DIR is quick: DIRS.BAT runs it this many times, to stand out of the
# session's own time.
dirs=10
echo "DOSBox (cycles=max; a session alone taken off each):"
for n in $dos_sizes; do
    rm -rf "$work/dos" && mkdir -p "$work/dos"
    make_files "$n" "$work/dos/files"
    for ((k = 0; k < dirs; k++)); do printf 'dir files > nul\r\n'; done > "$work/dos/DIRS.BAT"
    (cd "$work/dos/files" && "$bin/mkpackage" -q --stub "$dos_stub" -o "$work/dos/PKG.EXE" *)
    empty=() list=() test=() unpack=() dir=() copy=()
    for ((i = 0; i < RUNS; i++)); do
        empty+=("$(session "rem")")
        list+=("$(session "pkg -l > nul")")
        test+=("$(session "pkg -t > nul")")
        rm -rf "$work/dos/out" && mkdir "$work/dos/out"
        unpack+=("$(session "pkg -o -d out > nul")")
        dir+=("$(session "call dirs")")
        rm -rf "$work/dos/copy" && mkdir "$work/dos/copy"
        copy+=("$(session "copy files\\*.* copy > nul")")
    done
    [ -f "$work/dos/out/F000001.DAT" ] || { echo "survey_bench: DOS unpacked nothing" >&2; exit 1; }
    zero=$(median "${empty[@]}")
    # The median of the sessions named $1, less a session alone.
    beyond() { eval "local values=(\"\${$1[@]}\")"; awk -v a="$(median "${values[@]}")" -v z="$zero" 'BEGIN { print a - z }'; }
    peer=$(awk -v a="$(beyond dir)" -v k="$dirs" 'BEGIN { print a / k }')
    report "LETMEOUT -l" "$n" "$(beyond list)" "DIR of the files" "$peer"
    report "LETMEOUT -t" "$n" "$(beyond test)" "DIR of the files" "$peer"
    # Every file made in a DOS directory is a search of it: DOS's own COPY
    # of the same files into an empty directory is the peer that shows how
    # much of the growth is DOS's.
    report "LETMEOUT -o" "$n" "$(beyond unpack)" "COPY of the files" "$(beyond copy)"
done
