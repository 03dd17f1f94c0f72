#!/bin/sh
# Formats every C++ file of the tree with .clang-format; with --check, changes
# nothing and fails naming each file whose layout differs.
set -eu
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
    echo "format: clang-format is missing (Debian's clang-format package)" >&2
    exit 1
fi

files=$(find bench common fuzz installer platform tests tools verifier \
    -path fuzz/corpus -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)

case "${1:-}" in
--check)
    differ=""
    for f in $files; do
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || differ="$differ $f"
    done
    if [ -n "$differ" ]; then
        echo "format: these files differ from .clang-format (sh scripts/format.sh fixes them):" >&2
        for f in $differ; do echo "  $f" >&2; done
        exit 1
    fi
    ;;
"")
    # shellcheck disable=SC2086
    clang-format -i $files
    ;;
*)
    echo "usage: sh scripts/format.sh [--check]" >&2
    exit 2
    ;;
esac
