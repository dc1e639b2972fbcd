#!/bin/bash
# Installed and running, the program goes on playing with the sound process of its own release when
# an upgrade replaces that program on disk with one that cannot play, and when a removal deletes
# it, until it is itself restarted.   upgrade.sh PROGRAM ONSETS BUILD_DIR
ONSETS=$2 BUILD=$3
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_session_bus
start_x
start_sound_server
start_capture capture.wav
DESTDIR="$WORK/root" cmake --install "$BUILD" --prefix /usr >install.log
TOLLMERE=$WORK/root/usr/bin/tollmere SOUND=$WORK/root/usr/libexec/tollmere/tollmere-sound
[ -x "$SOUND" ] || fail "no sound program installed at $SOUND"
printf '0\n1\n0\n0\n0\n0\n' >Tollmere.ini
start_program
# With no notification area the window opens at the start.
wait_for 20 "the window" has_window_named "$TITLE"
read -r _ wx wy _ <<<"$(program_windows | grep -F "$TITLE")"

strikes() { "$ONSETS" capture.wav 2>/dev/null | wc -l; }
# test_strike WHAT: the hour's "Test" is heard once more, and its sound process ends afterwards, so
# that the next click starts another. The process, done lingering 10 s after its sound, says so, and
# the program lets it go; were that word lost, the program's look-in 31 s after the sound would.
test_strike() {
    local before
    before=$(strikes)
    xdotool mousemove $((wx + 198)) $((wy + 39)) click 1
    wait_for 20 "$1" eval '[ "$(strikes)" -gt '"$before"' ]'
    wait_for 45 "the sound process to end" eval '[ -z "$(sound_process_of "$PROGRAM")" ]'
}
test_strike "the strike"
# An upgrade puts the new file in the old one's place as dpkg does, by renaming it over the old.
printf '#!/bin/sh\nexit 1\n' >"$SOUND.dpkg-new"
chmod 755 "$SOUND.dpkg-new"
mv -f "$SOUND.dpkg-new" "$SOUND"
test_strike "the strike after an upgrade replaced the sound program"
rm -f "$SOUND"
test_strike "the strike after a removal deleted the sound program"
! grep -q "cannot be started\|does not answer" program.log || fail "the sound process failed"
stop_program
echo "upgrade: passed"
