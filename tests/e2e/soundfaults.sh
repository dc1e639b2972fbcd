#!/bin/bash
# The program rides out what happens to sound on a desktop left running for months: the sound
# server killed and started again between two chimes and in the middle of a series of strikes, the
# default device changed, no sound server at all, and one that stops answering (stopped in the
# middle of a series, or a socket that takes the connection and says nothing); and between chimes
# it holds nothing of sound.   soundfaults.sh PROGRAM ONSETS
TOLLMERE=$1 ONSETS=$2
. "$(dirname "$0")/lib.sh"
cd "$WORK"
unset DISPLAY WAYLAND_DISPLAY

# A sound server stopped by a row is let go on again before the clean-up ends it: a stopped process
# takes no SIGTERM, and would hold the clean-up for its ten seconds, or meet the rows after it.
STOPPED=()
resume_stopped() {
    local pid
    for pid in "${STOPPED[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
    STOPPED=()
}
trap 'resume_stopped; cleanup' EXIT
stop_server_process() {
    STOPPED+=("$SOUND_SERVER")
    kill -STOP "$SOUND_SERVER"
}
# Milliseconds on the monotonic clock, to say how long the program took.
ms_now() { awk '{printf "%d", $1 * 1000}' /proc/uptime; }

chimed() { [ "$("$ONSETS" "$1" 2>/dev/null | wc -l)" -ge "${2:-1}" ]; }
connected() { pactl list clients 2>/dev/null | grep -q 'application.name = "Tollmere"'; }
# The program sleeps until its next chime on a timer of the kernel's, which a faked clock moved on
# would not move: each chime below is that of a program started just before it.
start_before() {
    [ -z "${PROGRAM:-}" ] || stop_program
    start_at "$1"
}

start_session_bus
start_sound_server
start_capture first.wav
printf '0\n0\n0\n1\n1\n1\n' >Tollmere.ini # the three quarter chimes, no hours
start_before 10:14:58
wait_for 30 "the quarter chime" chimed first.wav

# The server goes away while the chime still plays, which the program rides out, and a new one
# comes up whose default device is another sink.
stop_capture
stop_sound_server
start_sound_server
add_sink second
pactl set-default-sink second
start_capture second.wav second
kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended when its sound server went away"
start_before 10:29:58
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
start_before 10:44:58
wait_for 30 "word of the missing sound output" grep -q "no sound output" program.log
kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended without a sound server"

start_sound_server
# The server restarts after the second of twelve strikes: the strikes whose moments have not passed
# ring on the new server, at their moments.
printf '0\n1\n1\n0\n0\n0\n' >Tollmere.ini # strike the hours
start_capture before.wav
start_before 11:59:58
wait_for 30 "the second of twelve strikes" chimed before.wav 2
stop_capture
stop_sound_server
start_sound_server
start_capture after.wav
wait_for 30 "the strikes after the server's restart" chimed after.wav 3
kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended when its sound server restarted"
stop_capture

# The server stops answering (SIGSTOP) once the stream for two strikes is open, before the first:
# the sound process gives the stalled stream up within its bound on the server and says that the
# strikes are not played, rather than hold them until the server goes on and ring them late; and
# the program does not wait on it. The strikes of the series before end with their program, before
# the recording starts, so that they are not taken for these.
stop_program
PROGRAM=
wait_for 10 "the strikes before to end" played_out
start_capture stalled.wav
start_before 13:59:58
wait_for 10 "the stream for two strikes" eval '! played_out'
stop_server_process
stopped_at=$(ms_now)
wait_for 10 "word that the strikes are not played" grep -q "not played" program.log
echo "stalled server given up on after $(($(ms_now) - stopped_at)) ms"
kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended when its sound server stopped"
stop_program "the program beside a stopped sound server"
PROGRAM=
resume_stopped
stop_capture
! heard stalled.wav || fail "a strike refused was heard after all"

# A socket at the server's address that takes the connection and never answers: the series is
# refused in words within the bound on connecting, and the program is not held by it.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])' "$WORK/silent-server" &
E2E_PIDS+=($!)
wait_for 10 "the silent listener" test -S "$WORK/silent-server"
PULSE_SERVER=unix:$WORK/silent-server start_before 14:59:58
asked_at=$(ms_now)
wait_for 10 "word of a sound server that does not answer" grep -q "does not answer" program.log
echo "silent server given up on after $(($(ms_now) - asked_at)) ms"

# The program, its sound process held by the silent server, still ends at once when asked.
stop_program "the program beside a silent sound server"
echo "soundfaults: passed"
