#!/bin/bash
# Checks that the tree is formatted by its .clang-format, with the clang-format of Debian 12 (14),
# whose output the tree keeps: later versions place lambdas in braced lists and the braces of
# `struct stat info {}` differently, so on them the check is skipped. `cmake --build build
# --target format` formats the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
major=$(clang-format --version | grep -o 'version [0-9]*' | grep -o '[0-9]*$')
if [ "$major" != 14 ]; then
    echo "check-format: clang-format $major, not 14: skipped"
    exit 0
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if ! clang-format --dry-run -Werror "${files[@]}" 2>"${TMPDIR:-/tmp}/check-format.log"; then
    grep -o '^[^:]*' "${TMPDIR:-/tmp}/check-format.log" | sort -u | sed 's/^/not formatted: /'
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
