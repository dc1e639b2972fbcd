#!/bin/bash
# On sway with waybar's tray: the icon shows, a left click on it opens the menu at the icon,
# "Configure" there shows the window at its fixed size, floating, with whole captions, and it
# stays; "Close" saves the settings, and a second start gives way to the first.
#   sway.sh PROGRAM wayland|xcb VPOINTER
# wayland runs Qt on Wayland itself, xcb through sway's Xwayland.
TOLLMERE=$1 PLATFORM=$2 VPOINTER=$3
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/desktop.sh"
NAME=sway-$([ "$PLATFORM" = xcb ] && echo xwayland || echo wayland)

start_user_session

swaymsg_() { "${AS_USER[@]}" swaymsg "$@"; }
click() {
    swaymsg_ seat seat0 cursor set "$1" "$2" >/dev/null
    swaymsg_ seat seat0 cursor press button1 >/dev/null
    swaymsg_ seat seat0 cursor release button1 >/dev/null
}

# shot FILE: a screenshot of the whole desktop into $ARTIFACTS/FILE.
shot() {
    "${AS_USER[@]}" grim "$WORK/shots/$1" && cp "$WORK/shots/$1" "$ARTIFACTS/$1"
}

# changed_region BEFORE AFTER: "x y width height" of what differs between two screenshots, or
# nothing if they agree.
changed_region() {
    local geometry w h x y
    geometry=$(convert "$1" "$2" -compose difference -composite -fuzz 8% -trim \
        -format '%w %h %X %Y' info: 2>/dev/null) || return 0
    read -r w h x y <<<"$geometry"
    ((w > 1 || h > 1)) && echo "$((x)) $((y)) $w $h"
    return 0
}

# The icon in the bar, "x y width height": what differs from the bar's background.
bar_icon() {
    "${AS_USER[@]}" grim -g "0,0 1280x$BAR" "$WORK/shots/bar.png" || return 0
    convert "$WORK/shots/bar.png" -fuzz 8% -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk '$1 > 1 && $2 > 1 {print $3 + 0, $4 + 0, $1, $2}'
}
bar_icon_shows() { [ -n "$(bar_icon)" ]; }

# Visible windows of the program in sway's tree, one "name x,y widthxheight type" a line.
program_toplevels() {
    swaymsg_ -t get_tree | jq -r --argjson pid "$PROGRAM" '.. | objects
        | select(.pid? == $pid and .visible == true)
        | "\(.name) \(.rect.x),\(.rect.y) \(.rect.width)x\(.rect.height) \(.type)"'
}

# The window: "x y width height floating|tiled" of what the program draws.
window_geometry() {
    swaymsg_ -t get_tree | jq -r --arg title "$TITLE" '.. | objects
        | select(.name? == $title and .visible == true)
        | "\(.rect.x + .window_rect.x) \(.rect.y + .window_rect.y) \(.window_rect.width)"
          + " \(.window_rect.height) \(if .type == "floating_con" then "floating" else "tiled" end)"'
}
window_shown() { [ -n "$(window_geometry)" ]; }
window_gone() { [ -z "$(window_geometry)" ]; }

# A menu opened when the screen differs from the one before the click by at least an item's
# worth, and has settled.
menu_opened() {
    "${AS_USER[@]}" grim "$WORK/shots/now.png" || return 1
    local region w h
    region=$(changed_region "$WORK/shots/unclicked.png" "$WORK/shots/now.png")
    read -r _ _ w h <<<"$region"
    ((${w:-0} >= 40 && ${h:-0} >= 15)) && [ "$region" = "$(cat "$WORK/menu-region" 2>/dev/null)" ] && return 0
    echo "$region" >"$WORK/menu-region"
    return 1
}
menu_region() { cat "$WORK/menu-region"; }

# near_icon X Y WIDTH HEIGHT: a menu's region that starts at the bar and spans the icon's column.
near_icon() {
    (($2 <= BAR + 10 && $1 <= cx + 40 && $1 + $3 >= cx - 40 && $3 < 400 && $4 < 300))
}

cat >"$WORK/sway.conf" <<EOF
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland $([ "$PLATFORM" = xcb ] && echo force || echo disable)
focus_follows_mouse no
EOF
start_sway
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -n1)")
if [ "$PLATFORM" = xcb ]; then
    wait_for 30 "Xwayland" grep -q "Xwayland is ready\|Starting Xwayland on :" "$WORK/sway.log"
    export DISPLAY
    DISPLAY=$(grep -o "Starting Xwayland on :[0-9]*" "$WORK/sway.log" | head -n1 | grep -o ":[0-9]*")
fi

"${AS_USER[@]}" "$VPOINTER" >"$WORK/vpointer.out" 2>"$WORK/vpointer.log" &
E2E_PIDS+=($!)
wait_for 20 "the virtual pointer" grep -q ready "$WORK/vpointer.out"

# Only the tray, at the right end of a bar of fixed height at the top.
BAR=30
cat >"$WORK/waybar.json" <<EOF
{"layer": "top", "position": "top", "height": $BAR, "modules-right": ["tray"],
 "tray": {"icon-size": 20, "spacing": 8}}
EOF
cat >"$WORK/waybar.css" <<EOF
* { font-family: "DejaVu Sans"; font-size: 13px; }
window#waybar { background: #d0d0d0; }
EOF
"${AS_USER[@]}" waybar -c "$WORK/waybar.json" -s "$WORK/waybar.css" >"$WORK/waybar.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 30 "waybar's tray" watcher_up

cat >Tollmere.ini <<EOF
0
0
0
0
0
0
EOF
QT_QPA_PLATFORM=$PLATFORM start_user_program
wait_for 30 "the icon to be registered" item_registered
wait_for 30 "the icon in the bar" bar_icon_shows
read -r ix iy iw ih <<<"$(bar_icon)"
cx=$((ix + iw / 2)) cy=$((iy + ih / 2))
[ "$iy" -lt "$BAR" ] && [ $((ix + iw)) -gt 1200 ] || fail "the icon is at $ix,$iy, not at the bar's right end"
shot "$NAME-icon.png"
# Our alarm clock has red bells; a host's placeholder for an icon it cannot find is grey.
saturation=$(convert "$WORK/shots/bar.png" -crop "${iw}x$ih+$ix+$iy" +repage -colorspace HSL \
    -channel G -separate -format '%[fx:round(100*maxima)]' info:)
((saturation > 50)) || fail "the icon is grey (saturation $saturation%): a placeholder"

swaymsg_ seat seat0 cursor set "$cx" "$cy" >/dev/null
"${AS_USER[@]}" grim "$WORK/shots/unclicked.png"
click "$cx" "$cy"
wait_for 10 "a menu" menu_opened
shot "$NAME-menu.png"
read -r mx my mw mh <<<"$(menu_region)"
if [ -n "$(program_toplevels)" ]; then
    fail "the menu opened as a window of its own, $(program_toplevels), not at the icon"
fi
near_icon "$mx" "$my" "$mw" "$mh" || fail "the menu opened at $mx,$my (${mw}x$mh), not at the icon at $cx,$cy"
export_menu_layout
grep -q '"Configure"' "$WORK/layout" || fail "the menu exported holds no Configure: $(cat "$WORK/layout")"

click $((mx + mw / 2)) $((my + FIRST_ITEM)) # "Configure"
wait_for 10 "the window" window_shown
read -r wx wy ww wh floating <<<"$(window_geometry)"
shot "$NAME-window.png"
[ "${ww}x$wh" = 237x222 ] || fail "the window is ${ww}x$wh"
[ "$floating" = floating ] || fail "the window is tiled"
! grep -q "does not fit" "$WORK/program.log" || fail "captions are cut: $(grep "does not fit" "$WORK/program.log")"
never_within 3 "the window went after it was shown" window_gone

click $((wx + 100)) $((wy + 88))  # "1/2 Hour"
click $((wx + 118)) $((wy + 156)) # "Close"
wait_for 10 "the window to go" window_gone
wait_for 10 "the saved switches" file_line_is Tollmere.ini 5 1

# sway has no minimise. A second start gives way to the first, and shows its window.
second=0
QT_QPA_PLATFORM=$PLATFORM "${AS_USER[@]}" "$TOLLMERE" >"$WORK/second.log" 2>&1 || second=$?
[ "$second" = 0 ] || fail "the second start ended with status $second"
wait_for 10 "the first one's window" window_shown

stop_program
echo "$NAME: passed"
