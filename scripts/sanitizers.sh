# Shared by sanitize.sh and tsan.sh (sourced, not run): a host-only build
# under sanitizers, and a sanitizer-log folder that fails the run when any
# process wrote a report into it.

# configure_sanitized BUILD FLAGS LINK_FLAGS: FLAGS are the whole of the
# Debug build type's flags (no -DNDEBUG: the assertions stay).
configure_sanitized() {
    cmake -S . -B "$1" -G Ninja -DDESKPREP_BUILD_DOS=OFF -DDESKPREP_DEBIAN_BUILDFLAGS=OFF \
        -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="$2" -DCMAKE_CXX_FLAGS_DEBUG="$2" -DCMAKE_EXE_LINKER_FLAGS="$3"
}

# fresh_logs BUILD: an empty $logs in BUILD.
fresh_logs() {
    logs="$PWD/$1/sanitizer-logs"
    rm -rf "$logs"
    mkdir -p "$logs"
}

# check_logs NAME STATUS: prints every report in $logs and exits with 1 when
# there is one or STATUS is not 0; otherwise prints nothing and returns.
check_logs() {
    reports=$(find "$logs" -type f | sort)
    if [ -n "$reports" ]; then
        echo "$1: sanitizer reports:"
        for report in $reports; do
            echo "--- $report"
            cat "$report"
        done
        exit 1
    fi
    [ "$2" -eq 0 ] || exit "$2"
}
