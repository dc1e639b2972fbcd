#!/bin/bash
# On a desktop with a StatusNotifierWatcher on the session bus, the icon is a StatusNotifierItem,
# and activating it (a left click in the desktop's panel) opens the menu.   sni.sh PROGRAM WATCHER
TOLLMERE=$1 WATCHER=$2
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_x
dbus-daemon --session --nofork --print-address=5 5>"$WORK/bus" &
E2E_PIDS+=($!)
wait_for 20 "the session bus" test -s "$WORK/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$WORK/bus")
"$WATCHER" >"$WORK/items" 2>"$WORK/watcher.log" &
E2E_PIDS+=($!)
watcher_up() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
wait_for 20 "the watcher" watcher_up

echo "0 0 0 0 0 0" >Tollmere.ini
start_program
wait_for 20 "the icon to be registered" test -s "$WORK/items"
item=$(head -n1 "$WORK/items")
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:ToolTip >"$WORK/tip"
grep -q '"Tollmere"' "$WORK/tip" || fail "the item's tip is not Tollmere: $(cat "$WORK/tip")"
has_menu && fail "a menu is open before any click"
dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
    org.kde.StatusNotifierItem.Activate int32:200 int32:150 >/dev/null
wait_for 10 "the menu" has_menu
screenshot sni-menu.png
kill -TERM "$PROGRAM"
status=0
wait "$PROGRAM" || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "sni: passed"
