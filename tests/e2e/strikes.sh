#!/bin/bash
# The real program, with no display and its clock set just before four o'clock, strikes the hours
# on a real sound server: the recording holds four strikes, about 1570 ms apart. A SIGTERM sent during
# the series stops the program once the series is over, with status 0. A SIGKILL ends its sound
# process too.
#   strikes.sh PROGRAM ONSETS
TOLLMERE=$1 ONSETS=$2
. "$(dirname "$0")/lib.sh"
cd "$WORK"
unset DISPLAY WAYLAND_DISPLAY

start_session_bus
start_sound_server
start_capture capture.wav
printf '0\n1\n1\n0\n0\n0\n' >Tollmere.ini # hourly chime on, strike the hours
# Only the wall clock is faked: the program's timers run on the real one. The library is preloaded
# directly, so that the signal below reaches the program and not a wrapper.
LD_PRELOAD=$(dpkg -L libfaketime | grep '/libfaketimeMT.so.1$') FAKETIME="@2026-12-14 03:59:57" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$TOLLMERE" >program.log 2>&1 &
PROGRAM=$!
E2E_PIDS+=($PROGRAM)

strikes_heard() { [ "$("$ONSETS" capture.wav 2>/dev/null | wc -l)" -ge "$1" ]; }
wait_for 30 "the first strike" strikes_heard 1
# The desktop's volume mixer shows the program's stream by name, and its role is that of event
# sounds, whose volume the desktop's alert slider sets.
pactl list sink-inputs >sink-inputs.txt
for property in 'media.name = "Tollmere"' 'application.name = "Tollmere"' 'media.role = "event"'; do
    grep -qF "$property" sink-inputs.txt || fail "the stream lacks $property: $(cat sink-inputs.txt)"
done
stop_program
grep -q "running without a window or a tray icon" program.log || fail "no word of the missing display"
kill -INT "$CAPTURE"
wait "$CAPTURE" || true
cp capture.wav "$ARTIFACTS/strikes.wav"

mapfile -t at < <("$ONSETS" capture.wav)
echo "strikes at (ms): ${at[*]}"
[ "${#at[@]}" = 4 ] || fail "${#at[@]} strikes instead of 4"
# Each gap, the first included, is the 1570 ms pause between strikes. The sound server's own
# scheduling moves a strike by some tens of milliseconds on a busy machine, so this allows 100 ms
# either way: enough to tell a missing, shortened or doubled pause. The first strike starts the
# sound process, which in a build with sanitizers takes up to 100 ms longer than the delay that
# covers it otherwise, so the first gap may be that much shorter still. How exact the spacing is,
# bench/strikes.sh measures on a release build.
for i in 1 2 3; do
    gap=$((at[i] - at[i - 1]))
    shortest=$((i == 1 ? 1370 : 1470))
    ((gap > shortest && gap < 1670)) || fail "strikes $i and $((i + 1)) are $gap ms apart"
done

# Killed while its sound process plays, the program leaves no sound process behind.
LD_PRELOAD=$(dpkg -L libfaketime | grep '/libfaketimeMT.so.1$') FAKETIME="@2026-12-14 04:59:58" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$TOLLMERE" >killed.log 2>&1 &
PROGRAM=$!
E2E_PIDS+=($PROGRAM)
playing() { pactl list sink-inputs | grep -q 'application.name = "Tollmere"'; }
wait_for 30 "the five o'clock strikes" playing
child=$(sound_process_of "$PROGRAM")
[ -n "$child" ] || fail "no sound process while a strike plays"
kill -KILL "$PROGRAM"
wait "$PROGRAM" || true
wait_for 10 "the sound process to end with the program" ended "$child"
echo "strikes: passed"
