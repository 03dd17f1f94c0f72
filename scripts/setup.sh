#!/bin/sh
# Installs what building and testing need, from Debian's packages, when it is
# missing and we are root. Prints what it could not install.
set -eu

need=""
have() { command -v "$1" >/dev/null 2>&1; }
pkg_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

have cmake || need="$need cmake"
have ninja || need="$need ninja-build"
have g++ || need="$need g++"
have clang || need="$need clang"
have ld.lld || need="$need lld"
have objcopy || need="$need binutils"
have zip || need="$need zip"
have unzip || need="$need unzip"
have dosbox || need="$need dosbox"
have mformat || need="$need mtools"            # mkdisk writes floppy images with it
have groff || need="$need groff-base"          # the manual pages are checked with it
have dpkg-shlibdeps || need="$need dpkg-dev"   # cpack -G DEB: the package's dependencies
have file || need="$need file"                 # cpack -G DEB finds the programs with it
have clang-format || need="$need clang-format"  # the layout of the code is checked with it
have lintian || need="$need lintian"           # the Debian package is checked with it
have node || need="$need nodejs"               # runs DOSBox-X, the second DOS of the tests
have npm || need="$need npm"                   # installs it (tests/dosbox/dosbox-x)
pkg_installed libgtest-dev || need="$need libgtest-dev"
pkg_installed zlib1g-dev || need="$need zlib1g-dev"
pkg_installed libclang-rt-14-dev || need="$need libclang-rt-14-dev"  # libFuzzer

if [ -n "$need" ]; then
    if [ "$(id -u)" = 0 ] && have apt-get; then
        echo "setup: installing$need"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        # shellcheck disable=SC2086
        apt-get install -y -qq --no-install-recommends $need >/dev/null
    else
        echo "setup: missing$need (not root: install them to run everything)"
    fi
fi

# DOSBox-X, as npm's emulators package builds it to WebAssembly, at the
# version its lock file pins; the tests fetch nothing.
x=tests/dosbox/dosbox-x
if have node && have npm; then
    pinned=$(cd "$x" && node -p 'require("./package-lock.json").packages["node_modules/emulators"].version')
    installed=$(cd "$x" && node -p 'require("./node_modules/emulators/package.json").version' 2>/dev/null || true)
    if [ "$pinned" != "$installed" ]; then
        echo "setup: installing DOSBox-X for the tests (npm ci in $x)"
        (cd "$x" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
            echo "setup: npm ci failed in $x: the DOSBox-X tests will be skipped"
    fi
else
    echo "setup: no node or npm: the DOSBox-X tests will be skipped"
fi
