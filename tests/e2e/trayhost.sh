#!/bin/bash
# Started with no tray, the program shows its window; the icon appears when a tray starts after
# the program and comes back when the tray restarts; SIGTERM then stops the program with status 0.
#   trayhost.sh PROGRAM
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_session_bus
start_x
echo "0 0 0 0 0 0" >Tollmere.ini
start_program
wait_for 20 "the start-up to finish" file_line_is Tollmere.ini 6 0
wait_for 20 "the window, with no notification area to go to" has_window_named "$TITLE"

start_tray
wait_for 20 "the icon in a tray that came later" has_tray_icon
TRAY=${E2E_PIDS[-1]}
end_processes "$TRAY"
start_tray
wait_for 20 "the icon in the restarted tray" has_tray_icon

stop_program
echo "trayhost: passed"
