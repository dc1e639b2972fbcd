#!/bin/bash
# The whole program on a real X server with a real tray: first start, the menu, the window,
# saving, and stopping.   tray.sh PROGRAM
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_session_bus
start_x
start_tray
start_program

# A first start without a settings file: the warning comes before anything else, and the file
# exists once it has been closed.
box="Tollmere - Missing configuration file"
wait_for 20 "the missing-file warning" has_window_named "$box"
[ ! -e Tollmere.ini ] || fail "the settings file was written before the warning was closed"
has_window_named "$TITLE" && fail "the window is shown at start"
screenshot warning.png
xdotool windowfocus --sync "$(window_named "$box")" key Return
wait_for 20 "the settings file" test -s Tollmere.ini
[ "$(cat Tollmere.ini)" = "$(printf '0\n0\n0\n0\n0\n0')" ] || fail "new file: $(cat Tollmere.ini)"
has_window_named "$TITLE" && fail "the window is shown after start"

wait_for 20 "the icon in the tray" has_tray_icon
read -r _ ix iy iw ih <<<"$(tray_icon)"
cx=$((ix + iw / 2)) cy=$((iy + ih / 2))

xdotool mousemove "$cx" "$cy" click 3
never_within 1 "a right click opened a menu" has_menu

xdotool mousemove "$cx" "$cy" click 1
wait_for 10 "the menu" has_menu
read -r _ mx my _ _ <<<"$(program_menu)"
[ "$mx,$my" = "$cx,$cy" ] || fail "the menu opened at $mx,$my, not at the cursor $cx,$cy"
screenshot menu.png

xdotool mousemove $((mx + 15)) $((my + 10)) click 1
wait_for 10 "the window" has_window_named "$TITLE"
read -r wid wx wy ww wh _ <<<"$(program_windows | grep -F "$TITLE")"
[ "${ww}x${wh}" = "237x222" ] || fail "the window is ${ww}x${wh}"
wait_for 5 "the window in front" has_focus "$wid"
screenshot window.png

xdotool mousemove $((wx + 100)) $((wy + 88)) click 1 # "1/2 Hour"
xdotool mousemove $((wx + 40)) $((wy + 156)) click 1 # "Save Settings"
wait_for 10 "the window to go" no_window_named "$TITLE"
wait_for 10 "the saved switches" file_line_is Tollmere.ini 5 1
has_tray_icon || fail "the icon went away"

xdotool mousemove "$cx" "$cy" click 1
wait_for 10 "the menu" has_menu
read -r _ mx my _ _ <<<"$(program_menu)"
xdotool mousemove $((mx + 15)) $((my + 10)) click 1
wait_for 10 "the window" has_window_named "$TITLE"
read -r wid wx wy _ _ _ <<<"$(program_windows | grep -F "$TITLE")"
xdotool mousemove $((wx + 20)) $((wy + 88)) click 1 # "1/4 Hour", never saved
saved=$(md5sum Tollmere.ini)
xdotool mousemove $((wx + 197)) $((wy + 156)) click 1 # "Stop Program"
status=0
wait "$PROGRAM" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(md5sum Tollmere.ini)" = "$saved" ] || fail "stopping wrote the settings"
echo "tray: passed"
