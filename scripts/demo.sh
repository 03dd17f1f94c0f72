#!/bin/sh
# The main job on a small example: builds everything, packages a sample
# Aurora Deck product, installs it unattended into a fresh drive tree with
# the host build, shows what the install printed and left, and checks the
# installed files with verifile.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)

# One line per stage on stderr, so that a cold build does not look stuck.
stage() { printf 'demo: %s\n' "$*" >&2; }

stage "checking the packages the build needs (scripts/setup.sh)"
sh scripts/setup.sh
stage "configuring and building in build/ (a first build takes a minute or two)"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The programs as a user gets them: installed and stripped.
stage "installing the programs into a scratch prefix"
cmake --install build --prefix "$work/usr" --strip >/dev/null
bin=$work/usr/bin
helpers=$work/usr/libexec/deskprep   # the host build's DOS model: command, attrib.exe
floppy=$work/floppy   # drive A: the installation disk
disk=$work/c          # drive C:
mkdir -p "$floppy" "$disk" "$work/stage"

# The checksum list names the product files under the names the install
# gives them (470os.exe becomes 470au.exe, 470os.pif becomes aurora.pif):
# mkcrcfile makes it from a staging install of the same files.
product=$repo/samples/product
stage "packaging the sample Aurora Deck product onto a scratch installation disk"
cp "$product"/* "$work/stage/"
"$bin/mkcrcfile" auupdate "$work/stage"/* > "$work/stage/crcfile.crc"

"$bin/mkpackage" -o "$floppy/auinstal.z" "$work/stage"/* >/dev/null
cp "$bin/deskprep" "$floppy/auinstal.exe"
cp "$repo/samples/lumarc.ssf" "$floppy/"

say() { printf '%s\n' "$*"; }
stage "installing the package unattended with the host deskprep"
say "== A:\\ (the installation disk)"
ls "$floppy"
echo
say "== A:\\AUINSTAL.EXE auupdate c:\\aurora c:\\shows"
status=0
(cd "$disk" && env DOS_DRIVE_A="$floppy" DOS_DRIVE_C="$disk" COMSPEC="$helpers/command" \
    PATH="$helpers:$PATH" "$floppy/auinstal.exe" auupdate 'c:\aurora' 'c:\shows') || status=$?
echo "(exit status $status)"
echo
say "== C:\\ after the install"
(cd "$disk" && find . -mindepth 1 | sort | sed 's|^\./||')
echo
say "== C:\\AURORA\\AURORA.BAT"
tr -d '\r' < "$disk/aurora/aurora.bat"
echo
stage "verifying the installed files with verifile"
say "== verifile in C:\\AURORA"
vstatus=0
(cd "$disk/aurora" && env DOS_DRIVE_C="$disk" "$bin/verifile" | tr '\r' '\n') || vstatus=$?
echo "(exit status $vstatus)"
[ "$status" = 0 ] && [ "$vstatus" = 0 ]
