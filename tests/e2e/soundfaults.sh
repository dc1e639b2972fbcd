#!/bin/bash
# The program rides out what happens to sound on a desktop left running for months: the sound
# server killed and started again between two chimes, the default device changed, and no sound
# server at all; and between chimes it holds nothing of sound.   soundfaults.sh PROGRAM ONSETS
TOLLMERE=$1 ONSETS=$2
. "$(dirname "$0")/lib.sh"
cd "$WORK"
unset DISPLAY WAYLAND_DISPLAY

# The program's wall clock is moved from here: an offset from the real time, read at every call,
# signed either way (the moments below may lie before or after the real time).
set_clock() { printf '%+d\n' $(($(date -d "$1" +%s) - $(date +%s))) >"$WORK/clock"; }
chimed() { [ "$("$ONSETS" "$1" 2>/dev/null | wc -l)" -ge 1 ]; }
connected() { pactl list clients 2>/dev/null | grep -q 'application.name = "Tollmere"'; }

start_session_bus
start_sound_server
start_capture first.wav
printf '0\n0\n0\n1\n1\n1\n' >Tollmere.ini # the three quarter chimes, no hours
set_clock "2026-12-14 10:14:58"
LD_PRELOAD=$(dpkg -L libfaketime | grep '/libfaketimeMT.so.1$') FAKETIME_TIMESTAMP_FILE="$WORK/clock" \
    FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 "$TOLLMERE" >program.log 2>&1 &
PROGRAM=$!
E2E_PIDS+=($PROGRAM)
wait_for 30 "the quarter chime" chimed first.wav

# The server goes away while the chime still plays, and a new one comes up whose default device
# is another sink.
stop_capture
stop_sound_server
start_sound_server
add_sink second
pactl set-default-sink second
start_capture second.wav second
set_clock "2026-12-14 10:29:58"
wait_for 30 "the half chime on the new server's default device" chimed second.wav
# Once the chime has played, the program lets go of the sound server until the next one, its
# sound process ends a while later, and nothing of sound stays in the program.
connected || fail "no client named Tollmere while the chime plays"
wait_for 30 "the program to let go of the sound server" eval '! connected'
wait_for 30 "the sound process to end" eval '[ -z "$(sound_process_of "$PROGRAM")" ]'
mapped=$(audio_libraries_mapped "$PROGRAM")
[ "$mapped" = 0 ] || fail "$mapped audio libraries mapped in the program after a chime"
stop_capture

stop_sound_server
set_clock "2026-12-14 10:44:58"
wait_for 30 "word of the missing sound output" grep -q "no sound output" program.log
kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended without a sound server"
stop_program
echo "soundfaults: passed"
