#!/bin/bash
# On a desktop with a StatusNotifierWatcher on the session bus, the icon is a StatusNotifierItem
# that exports the window's menu for the desktop to draw; a chosen item does what it does in our
# own menu. Activate (from a desktop that ignores the exported menu) opens our own menu where the
# desktop says. When the watcher goes for good, the icon moves into the XEmbed tray; when one
# comes back, it is an item again.   sni.sh PROGRAM WATCHER
TOLLMERE=$1 WATCHER=$2
. "$(dirname "$0")/lib.sh"
cd "$WORK"

start_x
start_session_bus
start_watcher() {
    "$WATCHER" >>"$WORK/items" 2>>"$WORK/watcher.log" &
    WATCHER_PID=$!
    E2E_PIDS+=($WATCHER_PID)
    wait_for 20 "the watcher" watcher_up
}
watcher_up() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
items_registered() { [ "$(wc -l <"$WORK/items")" -ge "$1" ]; }
call() { dbus-send --session --print-reply --dest="$item" "$@"; }
property() {
    call /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierItem string:"$1" | tail -n +2
}
: >"$WORK/items"
start_watcher

echo "0 0 0 0 0 0" >Tollmere.ini
start_program
wait_for 20 "the icon to be registered" items_registered 1
item=$(head -n1 "$WORK/items")
# has PROPERTY TEXT: the property's value, as dbus-send prints it, holds the text.
has() { [[ "$(property "$1")" == *"$2"* ]]; }
has ToolTip '"Tollmere"' || fail "the item's tip is not Tollmere: $(property ToolTip)"
has Id '"org.tollmere.Tollmere"' || fail "the item's Id is not the application's: $(property Id)"
has ItemIsMenu "boolean true" || fail "the item does not say it is a menu"
has Menu 'object path "/MenuBar"' || fail "the item names no menu: $(property Menu)"
has IconPixmap "int32 48" || fail "the item has no 48-pixel picture"

call /MenuBar com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string: >"$WORK/layout"
grep -q '"Configure"' "$WORK/layout" || fail "the exported menu lacks Configure: $(cat "$WORK/layout")"
id=$(awk '/int32/ {id = $2} /"Configure"/ {print id; exit}' "$WORK/layout")
has_menu && fail "a menu is open before any click"
call /StatusNotifierItem org.kde.StatusNotifierItem.ContextMenu int32:200 int32:150 >/dev/null
never_within 1 "a right click opened a menu" has_menu

call /MenuBar com.canonical.dbusmenu.Event int32:"$id" string:clicked variant:int32:0 uint32:0 \
    >/dev/null
wait_for 10 "the window from the desktop's menu" has_window_named "$TITLE"
read -r _ wx wy _ _ _ <<<"$(program_windows | grep -F "$TITLE")"
xdotool mousemove $((wx + 40)) $((wy + 156)) click 1 # "Save Settings"
wait_for 10 "the window to go" no_window_named "$TITLE"

call /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:200 int32:150 >/dev/null
wait_for 10 "our own menu" has_menu
read -r _ mx my _ _ <<<"$(program_menu)"
[ "$mx,$my" = "200,150" ] || fail "the menu opened at $mx,$my, not where the desktop said"
screenshot sni-menu.png
xdotool key Escape
no_menu() { ! has_menu; }
wait_for 10 "the menu to close" no_menu

# The watcher restarts: the item registers again. It goes for good: the icon moves to the tray.
end_processes "$WATCHER_PID"
start_watcher
wait_for 20 "the item to register again" items_registered 2
start_tray
end_processes "$WATCHER_PID"
wait_for 20 "the icon in the XEmbed tray" has_tray_icon
start_watcher
wait_for 20 "the item to come back" items_registered 3
no_tray_icon() { ! has_tray_icon; }
wait_for 20 "the icon to leave the XEmbed tray" no_tray_icon

stop_program
echo "sni: passed"
