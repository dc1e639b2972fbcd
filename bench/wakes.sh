#!/bin/bash
# How often the program wakes around a twelve-strike series: idle before it, from two seconds
# before the hour (its wall-clock wake) to the end of the strikes, and idle after them, while the
# sound process lingers, ends and is let go. The real program on the real clock, in a time zone of
# its own that puts noon a little over a minute ahead, on a sound server of its own that suspends
# its sink when nothing plays, as a desktop's does. Wake-ups are the context switches, voluntary
# or not, of all the program's threads (not the sound process's).
# Prints "wakes WINDOW SECONDS: N" for each window. E2E_SOUND_SERVER=pipewire measures on PipeWire.
#   bench/wakes.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "$1")
IDLE=${IDLE:-60}
. "$(dirname "$0")/../tests/e2e/lib.sh"
cd "$WORK"
unset DISPLAY WAYLAND_DISPLAY
start_sound_server module-suspend-on-idle

wakes() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n + 0}'; }
# Sleeps until MOMENT + $1 seconds (negative for before it) on the wall clock.
until_moment() {
    local left
    left=$(awk -v m="$MOMENT" -v d="$1" -v now="$EPOCHREALTIME" 'BEGIN {printf "%.3f", m + d - now}')
    awk -v l="$left" 'BEGIN {exit !(l > 0)}' && sleep "$left" || true
}

printf '0\n1\n1\n0\n0\n0\n' >Tollmere.ini # hourly chime on, hours struck, no quarters
lead=$((IDLE + 10))
zone_ahead "$lead" 12:00:00
TZ=$ZONE "$BUILD/tollmere" >program.log 2>&1 &
PROGRAM=$!
E2E_PIDS+=($PROGRAM)
until_moment $((-IDLE - 4))
w0=$(wakes $PROGRAM)
until_moment -4
w1=$(wakes $PROGRAM)
# The last of the twelve strikes begins 11 gaps of 1.57 s after noon and rings for about two.
until_moment 20
w2=$(wakes $PROGRAM)
until_moment $((20 + IDLE))
w3=$(wakes $PROGRAM)
left=$(sound_process_of $PROGRAM | wc -l)
stop_program
echo "wakes idle-before $IDLE: $((w1 - w0))"
echo "wakes series 24: $((w2 - w1))"
echo "wakes idle-after $IDLE: $((w3 - w2))"
echo "sound processes left after: $left"
grep -v '^sound server' program.log >&2 || true
