#!/bin/bash
# Runs the benchmarks against a sound server of their own.   bench/run.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "$1")
. "$(dirname "$0")/../tests/e2e/lib.sh"
start_sound_server
pactl set-default-source capture.monitor
"$BUILD/bench/bench_sound"
bash "$(dirname "$0")/strikes.sh" "$BUILD"
