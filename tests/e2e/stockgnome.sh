#!/bin/bash
# On GNOME Shell as Debian installs it, with no notification area (no StatusNotifierWatcher, no
# XEmbed tray): a start from the applications shows the window at once; "Close" hides it and
# saves, and says once, in a desktop notification, that Tollmere chimes on; a second start shows
# the window again, and closing it then says nothing. A start by the autostart entry shows no
# window. Switched on later, the AppIndicator extension brings the icon.
#   stockgnome.sh PROGRAM
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/desktop.sh"
GNOME_EXTENSIONS=
. "$(dirname "$0")/gnomeshell.sh"

no_watcher() {
    user_bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:org.kde.StatusNotifierWatcher | grep -q "boolean false"
}
no_watcher || fail "a StatusNotifierWatcher is on the bus of a shell without extensions"
has_owner() {
    user_bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
        string:"$1" | grep -q "boolean true"
}
# The shell's server for org.freedesktop.Notifications runs apart from the shell, started by the
# bus when it is first called; the test's bus starts nothing, so the test starts it.
service=/usr/share/dbus-1/services/org.gnome.Shell.Notifications.service
[ -e "$service" ] || fail "no $service"
read -ra notifications_server <<<"$(sed -n 's/^Exec=//p' "$service")"
"${AS_USER[@]}" "${notifications_server[@]}" >"$WORK/notifications-server.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 "the shell's notification server" has_owner org.freedesktop.Notifications

# Every call for a desktop notification on the session bus (not those the server passes on to the
# shell).
"${AS_USER[@]}" dbus-monitor --session \
    "type='method_call',destination='org.freedesktop.Notifications',member='Notify'" \
    >"$WORK/notify.log" 2>&1 &
E2E_PIDS+=($!)
# A monitor first reports the name it is given.
wait_for 10 "the bus monitor" grep -q NameAcquired "$WORK/notify.log"
notices() { grep -c 'string "Tollmere chimes on in the background"' "$WORK/notify.log" || true; }
notices_are() { [ "$(notices)" = "$1" ]; }

printf '0\n0\n0\n0\n0\n0\n' >Tollmere.ini
chown "$E2E_USER:" Tollmere.ini
# The notifications the shell keeps in its list (it shows them there, not as banners, under Do
# Not Disturb).
shell_notices() {
    shell 'String(Main.messageTray.getSources().flatMap(s => s.notifications)
        .filter(n => n.title === "Tollmere chimes on in the background").length)'
}
shell_has_notice() { [ "$(shell_notices)" = 1 ]; }
start_gnome_program() {
    DISPLAY=$(xwayland) XAUTHORITY=$(shell 'imports.gi.GLib.getenv("XAUTHORITY")') \
        XDG_CURRENT_DESKTOP=GNOME start_user_program "$@"
}
client() { shell "e2e.client($PROGRAM)"; }
window_gone() { ! windows | grep -q " $TITLE\$"; }
# The window takes clicks once it has the focus.
focused() { [[ "$(client)" == *" focused" ]]; }
# Clicks "Close", over a settings file that the save is to replace.
close_window() {
    local wx wy
    echo untouched >Tollmere.ini
    wait_for 10 "the window to have the focus" focused
    read -r wx wy _ _ _ <<<"$(client)"
    # A press that comes with the pointer's first move is lost: the shell has not yet taken in
    # the pointer the move makes.
    shell "e2e.point($((wx + 118)), $((wy + 156)))" >/dev/null
    pointer_on_close() { [ "$(shell 'e2e.pointerAt()')" = "$((wx + 118)) $((wy + 156))" ]; }
    wait_for 10 "the pointer over Close" pointer_on_close
    click $((wx + 118)) $((wy + 156))
    wait_for 10 "the window to close" window_gone
    wait_for 10 "the switches saved" file_line_is Tollmere.ini 6 0
}

start_gnome_program
wait_for 30 "the window at a start from the applications" window_shown
shot stockgnome-window.png
! grep -q "no display" "$WORK/program.log" || fail "the program thinks it has no display"
close_window
wait_for 10 "the notification that Tollmere chimes on" notices_are 1
wait_for 10 "the notification in the shell's list" shell_has_notice
kill -0 "$PROGRAM" || fail "the program ended when its window closed"
[ -e Tollmere-told ] || fail "the program did not remember that it told"

# A second start shows the running one's window; this close tells nothing.
second=0
"${AS_USER[@]}" "$TOLLMERE" >"$WORK/second.log" 2>&1 || second=$?
[ "$second" = 0 ] || fail "the second start ended with status $second"
wait_for 10 "the window again at a second start" window_shown
close_window
stop_program
# The program has ended: whatever it sent has reached the monitor.
notices_are 1 || fail "the second close sent a notification as well ($(notices) in all)"

# A start at login shows nothing; it is past the point of showing once it has written its
# settings back.
echo untouched >Tollmere.ini
start_gnome_program --autostart
wait_for 20 "the settings written at the start" file_line_is Tollmere.ini 6 0
never_within 3 "a window opened at a start by the autostart entry" has_windows

# The extension switched on: a StatusNotifierWatcher comes, and with it the icon.
shell "Main.extensionManager.enableExtension(\"$EXTENSION\"); \"\"" >/dev/null ||
    fail "the shell does not switch the extension on"
wait_for 30 "the icon in the top bar once the extension is on" has_icon
shot stockgnome-icon.png
! has_windows || fail "the icon's coming opened a window"
stop_program
notices_are 1 || fail "$(notices) notifications in all, not 1"
echo "stockgnome: passed"
