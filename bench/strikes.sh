#!/bin/bash
# The spacing of a twelve-strike series as the sound server heard it: the real program, its clock
# set just before noon, recorded from the sink's monitor.   bench/strikes.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "$1")
. "$(dirname "$0")/../tests/e2e/lib.sh"
cd "$WORK"
pactl info >/dev/null 2>&1 || start_sound_server
start_capture capture.wav
printf '0\n1\n1\n0\n0\n0\n' >Tollmere.ini
LD_PRELOAD=$(dpkg -L libfaketime | grep '/libfaketimeMT.so.1$') FAKETIME="@2026-12-14 11:59:57" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$BUILD/tollmere" >program.log 2>&1 &
PROGRAM=$!
E2E_PIDS+=($PROGRAM)
wait_for 60 "twelve strikes" sh -c "[ \$('$BUILD/tests/onsets' capture.wav 2>/dev/null | wc -l) -ge 12 ]"
sleep 2
kill "$PROGRAM" "$CAPTURE"
wait "$PROGRAM" "$CAPTURE" || true
"$BUILD/tests/onsets" capture.wav | awk '
    NR > 1 {gap = $1 - last; gaps = gaps " " gap; n++; sum += gap; sq += gap * gap; if (n == 1 || gap < lo) lo = gap; if (gap > hi) hi = gap}
    {last = $1}
    END {mean = sum / n; printf "strike spacing over %d gaps: mean %.1f ms, sd %.1f ms, min %d, max %d\n",
         n, mean, sqrt(sq / n - mean * mean), lo, hi; print "gaps (ms):" gaps}'
