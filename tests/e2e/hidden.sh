#!/bin/bash
# In a notification area, the program starts with no window at all and nothing of the sound stack
# loaded, writes its settings back, and stops on SIGTERM with status 0 without writing them again.
#   hidden.sh PROGRAM
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_session_bus
start_x
start_tray
echo "0 1 1 0 1 0" >Tollmere.ini
start_program
# Every start writes the switches back, six lines: then start-up is over.
wait_for 20 "the start-up to finish" file_line_is Tollmere.ini 6 0
wait_for 20 "the icon in the tray" has_tray_icon
[ -z "$(program_windows)" ] || fail "a window is shown: $(program_windows)"
# Sound is loaded when the first chime plays; until then the program carries none of it.
loaded=$(grep -o -E 'lib(SDL2|pulse|asound)[^/]*\.so' /proc/"$PROGRAM"/maps | sort -u | tr '\n' ' ') || true
[ -z "$loaded" ] || fail "sound libraries loaded at start: $loaded"
echo "0 0 0 0 0 0" >Tollmere.ini
stop_program
[ "$(cat Tollmere.ini)" = "0 0 0 0 0 0" ] || fail "stopping wrote the settings"
echo "hidden: passed"
