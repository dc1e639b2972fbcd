#!/bin/bash
# The real program, with no display and its clock just before four o'clock, strikes the hours on a
# real sound server: the first strike is heard at four o'clock, and the recording holds four
# strikes, 1570 ms apart. A SIGTERM sent during the series stops the program once the series is
# over, with status 0. A SIGKILL ends its sound process too.
#   strikes.sh PROGRAM ONSETS CLOCKREC
TOLLMERE=$1 ONSETS=$2 CLOCKREC=$3
. "$(dirname "$0")/lib.sh"
cd "$WORK"
unset DISPLAY WAYLAND_DISPLAY

start_session_bus
start_sound_server
start_clockrec capture.wav reads.txt
printf '0\n1\n1\n0\n0\n0\n' >Tollmere.ini # hourly chime on, strike the hours
# The program runs on the real clock, in a time zone of its own whose four o'clock is a few seconds
# ahead.
zone_ahead 4 04:00:00
TZ=$ZONE "$TOLLMERE" >program.log 2>&1 &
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

mapfile -t at < <("$ONSETS" --reads reads.txt capture.wav)
echo "strikes at (ms after four o'clock): $(printf '%s\n' "${at[@]}" | awk -v m=$((MOMENT * 1000)) '{printf " %+.1f", $1 - m}')"
[ "${#at[@]}" = 4 ] || fail "${#at[@]} strikes instead of 4"
# The first strike is heard at the hour, and each gap is the 1570 ms pause between strikes. This
# allows some tens of milliseconds, enough to tell a chime asked for late, or a missing, shortened
# or doubled pause; how exact they are, bench/strikes.sh measures on a release build.
awk -v m=$((MOMENT * 1000)) -v first="${at[0]}" 'BEGIN {e = first - m; exit !(e > -40 && e < 40)}' ||
    fail "the first strike is heard $(awk -v m=$((MOMENT * 1000)) -v f="${at[0]}" 'BEGIN {print f - m}') ms after the hour"
for i in 1 2 3; do
    awk -v a="${at[i - 1]}" -v b="${at[i]}" 'BEGIN {g = b - a; exit !(g > 1545 && g < 1595)}' ||
        fail "strikes $i and $((i + 1)) are $(awk -v a="${at[i - 1]}" -v b="${at[i]}" 'BEGIN {print b - a}') ms apart"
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
