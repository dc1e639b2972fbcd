#!/bin/bash
# Sets up a Debian 12 or 13 machine, builds, and runs the whole test suite twice: as built, and
# under AddressSanitizer and UndefinedBehaviorSanitizer. --no-sanitizers runs it once, as built.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=true
[ "${1:-}" = --no-sanitizers ] && sanitizers=false

bash scripts/setup-debian.sh --tests
bash scripts/check-format.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build build
(cd build && ctest --output-on-failure -j2)
# The benchmark, in a short run that shows its script still works; its figures mean little here.
IDLE_SECONDS=5 STARTS=1 BUILD_DIR=build bash bench/run.sh
$sanitizers || exit 0

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build build-sanitize
# System libraries keep some allocations for the life of the process; and the end-to-end tests
# preload the fake clock ahead of the sanitizer's runtime.
(cd build-sanitize &&
    LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp:print_suppressions=0" \
    ASAN_OPTIONS=verify_asan_link_order=0 ctest --output-on-failure -j2)

# The fuzzers' corpus of bad files, replayed under libFuzzer with the sanitizers.
CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja
cmake --build build-fuzz
build-fuzz/settings_fuzzer fuzz/corpus/settings/*
build-fuzz/sound_fuzzer -rss_limit_mb=512 fuzz/corpus/sound/*
build-fuzz/dbus_fuzzer fuzz/corpus/dbus/*
