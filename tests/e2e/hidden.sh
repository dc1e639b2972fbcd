#!/bin/bash
# The program starts with no window at all, writes its settings back, and stops on SIGTERM with
# status 0 without writing them again.   hidden.sh PROGRAM
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_x
echo "0 1 1 0 1 0" >Tollmere.ini
start_program
# Every start writes the switches back, six lines: then start-up is over.
wait_for 20 "the start-up to finish" file_line_is Tollmere.ini 6 0
[ -z "$(program_windows)" ] || fail "a window is shown: $(program_windows)"
echo "0 0 0 0 0 0" >Tollmere.ini
kill -TERM "$PROGRAM"
status=0
wait "$PROGRAM" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(cat Tollmere.ini)" = "0 0 0 0 0 0" ] || fail "stopping wrote the settings"
echo "hidden: passed"
