#!/bin/bash
# On KDE Plasma (5 or 6) in a Wayland session, where the program goes through KWin's Xwayland: the
# icon shows in the panel's system tray, a left click on it opens a menu with "Configure" at the
# icon, "Configure" shows the window at its fixed size with whole captions; the window manager's
# minimise sends the program to the tray, saving the switches, and "Configure" brings the window
# back in front; a second start shows the first one's window and ends.
#   plasma.sh PROGRAM VPOINTER
# KWin runs nested in a headless sway whose one output it fills; the test takes screenshots of
# sway's output, and clicks with a pointer of sway's that sway passes on to KWin.
TOLLMERE=$1 VPOINTER=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/desktop.sh"
REFERENCE_ICON=$(dirname "$TOLLMERE")/icons/hicolor/22x22/apps/tollmere.png
[ -f "$REFERENCE_ICON" ] || fail "no icon at $REFERENCE_ICON to compare with"
# Plasma 6 has kded6, Plasma 5 kded5; both host the StatusNotifierWatcher.
KDED=$(command -v kded6 || command -v kded5) || fail "no kded"
[[ $KDED == *6 ]] && PLASMA=6 || PLASMA=5
unset QT_QPA_PLATFORM DISPLAY

start_user_session

# On a failure, the screenshots the test last took show what it saw.
keep_shots() {
    local shot
    for shot in "$WORK"/shots/*.png; do
        [ -f "$shot" ] && cp "$shot" "$ARTIFACTS/plasma${PLASMA}-failed-$(basename "$shot")"
    done
    return 0
}
trap 'status=$?; ((status == 0)) || keep_shots; cleanup' EXIT

# --- sway, headless, with KWin filling its output
cat >"$WORK/sway.conf" <<EOF
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland disable
default_border none
for_window [title=".*"] fullscreen enable
EOF
start_sway
SWAY_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -n1)")
on_sway() { WAYLAND_DISPLAY=$SWAY_DISPLAY "${AS_USER[@]}" "$@"; }

on_sway "$VPOINTER" >"$WORK/vpointer.out" 2>"$WORK/vpointer.log" &
E2E_PIDS+=($!)
wait_for 20 "the virtual pointer" grep -q ready "$WORK/vpointer.out"
# "--": a move to the left is a negative number, which swaymsg would take for an option.
pointer() { "${AS_USER[@]}" swaymsg -- seat seat0 cursor "$@" >/dev/null; }
click() {
    pointer set "$1" "$2"
    pointer press button1
    pointer release button1
}

# Xwayland's socket goes where X servers' sockets go, which a container may lack.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
# A copy: the installed binary has a file capability (to raise its scheduling priority) that a
# container may refuse to grant, and then it would not start at all.
cp /usr/bin/kwin_wayland "$WORK/kwin_wayland"
WAYLAND_DISPLAY=$SWAY_DISPLAY XDG_CURRENT_DESKTOP=KDE "${AS_USER[@]}" "$WORK/kwin_wayland" \
    --wayland-display "$SWAY_DISPLAY" --socket wayland-kwin --xwayland --width 1280 --height 800 \
    >"$WORK/kwin.log" 2>&1 &
KWIN=$!
E2E_PIDS+=($KWIN)
kwin_up() {
    kill -0 "$KWIN" 2>/dev/null || fail "KWin ended"
    [ -S "$XDG_RUNTIME_DIR/wayland-kwin" ]
}
wait_for 30 "KWin" kwin_up
export WAYLAND_DISPLAY=wayland-kwin XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true \
    KDE_SESSION_VERSION=$PLASMA
# KWin's Xwayland: the X display whose socket KWin listens on (KWin 6 starts Xwayland itself
# only once a client connects), and KWin managing its windows there.
xwayland_display() {
    local inodes
    inodes=$(find "/proc/$KWIN/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
    [ -n "$inodes" ] || return 1
    awk 'NR == FNR {kwin[$1]; next} ($7 in kwin) && $8 ~ /X11-unix\/X[0-9]+$/ {
        sub(/.*X11-unix\/X/, ":", $8); print $8; exit}' <(echo "$inodes") /proc/net/unix | grep .
}
export DISPLAY
kwin_manages_x() {
    kwin_up
    DISPLAY=$(xwayland_display) || return 1
    "${AS_USER[@]}" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
wait_for 30 "KWin's Xwayland" kwin_manages_x
as_user() { "${AS_USER[@]}" "$@"; }

# --- Plasma: kded's StatusNotifierWatcher, the activities the shell will not start without, the shell
QT_QPA_PLATFORM=offscreen "${AS_USER[@]}" "$KDED" >"$WORK/kded.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 30 "the StatusNotifierWatcher" watcher_up
# The bus starts no services, so the activity manager is started as the bus would start it.
ACTIVITIES=$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/org.kde.ActivityManager.service)
QT_QPA_PLATFORM=offscreen "${AS_USER[@]}" $ACTIVITIES >"$WORK/activities.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 30 "the activity manager" has_owner org.kde.ActivityManager
# No tooltips: one that shows while the pointer rests on the icon would change the screen too.
# kded is already writing in ~/.config, so only what is made here changes owner: a recursive
# chown would race its lock files coming and going.
mkdir -p "$HOME/.config"
printf '[PlasmaToolTips]\nDelay=0\n' >"$HOME/.config/plasmarc"
chown "$E2E_USER:" "$HOME/.config" "$HOME/.config/plasmarc"
QT_QPA_PLATFORM=wayland "${AS_USER[@]}" plasmashell --no-respawn >"$WORK/plasmashell.log" 2>&1 &
SHELL_PID=$!
E2E_PIDS+=($SHELL_PID)
tray_host_up() {
    kill -0 "$SHELL_PID" 2>/dev/null || fail "plasmashell ended"
    user_bus_call org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q "boolean true"
}
wait_for 60 "the system tray" tray_host_up

# --- what the screen shows
# shot FILE: a screenshot into $WORK/shots/FILE.
# KWin, nested, sends sway a frame and draws the next only once sway says it showed that one; sway
# shows a frame only when something in it has changed. Now and then KWin sends a frame with
# nothing changed, and then draws nothing more (a window that opens stays unseen) until sway
# shows a frame for a reason of its own. The pointer moved a pixel and back is such a reason,
# and leaves the screen as it was.
shot() {
    pointer move 1 0
    pointer move -1 0
    on_sway grim "$WORK/shots/$1"
}
keep() { cp "$WORK/shots/$1" "$ARTIFACTS/plasma$PLASMA-$2"; }
# changes BEFORE AFTER [Y]: the separate regions in which two screenshots differ (below Y only, if
# given), one "x y width height" a line; parts of one thing a pixel or two apart count as one.
changes() {
    local top=${3:-0}
    convert "$WORK/shots/$1" "$WORK/shots/$2" -compose difference -composite \
        -crop "1280x$((800 - top))+0+$top" +repage -colorspace gray -threshold 8% \
        -morphology dilate square:2 -define connected-components:verbose=true \
        -define connected-components:area-threshold=4 -connected-components 8 null: 2>/dev/null |
        awk -v top="$top" '/gray\(255\)|#FFFFFF|srgb\(255/ {
            split($2, g, /[x+]/); print g[3] + 2, g[4] + 2 + top, g[1] - 4, g[2] - 4}'
}
# settled NAME [Y]: takes a screenshot NAME.png, true once it is the same as the one before it
# (below Y, if given), so that what appears has finished appearing.
settled() {
    [ -f "$WORK/shots/$1.png" ] && mv "$WORK/shots/$1.png" "$WORK/shots/$1-previous.png"
    shot "$1.png" || return 1
    [ -f "$WORK/shots/$1-previous.png" ] && [ -z "$(changes "$1-previous.png" "$1.png" "${2:-0}")" ]
}
# The panel is at the bottom of the screen, within this many pixels of its edge.
PANEL_TOP=$((800 - 80))
# Something drawn there: more than one colour.
panel_drawn() {
    local deviation
    deviation=$(convert "$WORK/shots/$1" -crop "1280x80+0+$PANEL_TOP" +repage -colorspace gray \
        -format '%[fx:standard_deviation]' info: 2>/dev/null) || return 1
    awk -v d="$deviation" 'BEGIN {exit !(d > 0.02)}'
}
panel_settled() { settled panel "$PANEL_TOP" && panel_drawn panel.png; }
# red_pixels FILE [GEOMETRY]: how many of the alarm clock's red pixels the picture has.
red_pixels() {
    convert "$1" ${2:+-crop "$2"} -alpha off -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p' |
        awk '$1 > 150 && $2 < 90 && $3 < 90 {n++} END {print n + 0}'
}
REFERENCE_RED=$(red_pixels "$REFERENCE_ICON")
((REFERENCE_RED >= 8)) || fail "the program's icon has $REFERENCE_RED red pixels: nothing to recognise it by"

wait_for 60 "the panel to be drawn" panel_settled
cp "$WORK/shots/panel.png" "$WORK/shots/without-icon.png"
keep panel.png desktop.png

# --- 1. the icon in the panel's tray
cat >Tollmere.ini <<EOF
0
0
0
0
0
0
EOF
chown "$E2E_USER:" Tollmere.ini
start_user_program
# The icon: of what changed in the panel when the program started, a region of an icon's size that
# shows at least half the red of the program's icon (a placeholder for an icon not found shows none).
icon_region() {
    local x y w h
    while read -r x y w h; do
        ((w >= 12 && h >= 12 && w <= 48 && h <= 48)) || continue
        (($(red_pixels "$WORK/shots/with-icon.png" "${w}x$h+$x+$y") * 2 >= REFERENCE_RED)) &&
            echo "$x $y $w $h" && return
    done < <(changes without-icon.png with-icon.png "$PANEL_TOP")
}
icon_shows() {
    kill -0 "$PROGRAM" 2>/dev/null || fail "the program ended"
    settled with-icon "$PANEL_TOP" && [ -n "$(icon_region)" ]
}
wait_for 30 "the icon to be registered" item_registered
wait_for 30 "the icon in the tray" icon_shows
read -r ix iy iw ih <<<"$(icon_region)"
keep with-icon.png icon.png
cx=$((ix + iw / 2)) cy=$((iy + ih / 2))

# --- 2. a left click on it opens a menu at the icon
# A menu: a region of a menu's size, new since the click, at the icon: it meets the icon's
# column, from a little above the panel down to the icon's bottom edge (above the panel or over it).
menu_region() {
    local x y w h
    while read -r x y w h; do
        ((w >= 40 && h >= 15 && w < 400 && h < 300)) || continue
        ((x <= cx + 60 && x + w >= cx - 60 && y <= iy + ih && y + h >= iy - 80)) &&
            echo "$x $y $w $h" && return
    done < <(changes unclicked.png clicked.png)
}
menu_opened() { settled clicked && [ -n "$(menu_region)" ]; }
unclicked() { settled unclicked; }
# configure: opens the menu from the icon and chooses "Configure", its first item.
configure() {
    local name=$1 mx my mw mh
    rm -f "$WORK/shots/unclicked.png" "$WORK/shots/clicked.png"
    pointer set "$cx" "$cy"
    wait_for 10 "the screen to settle with the pointer on the icon" unclicked
    pointer press button1
    pointer release button1
    wait_for 10 "a menu at the icon" menu_opened
    keep clicked.png "$name"
    read -r mx my mw mh <<<"$(menu_region)"
    click $((mx + mw / 2)) $((my + FIRST_ITEM))
}
export_menu_layout
grep -q '"Configure"' "$WORK/layout" || fail "the menu exported holds no Configure: $(cat "$WORK/layout")"

# --- 3. "Configure" shows the window, whole
window() { as_user xdotool search --onlyvisible --name "$TITLE_PATTERN" 2>/dev/null | head -n1; }
window_shown() { [ -n "$(window)" ]; }
window_gone() { [ -z "$(window)" ]; }
window_geometry() {
    as_user xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
window_active() { [ "$(as_user xdotool getactivewindow 2>/dev/null)" = "$(window)" ]; }
# What a taskbar lists: the windows KWin manages on Xwayland.
in_client_list() {
    local id
    for id in $(as_user xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
        as_user xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qF "= \"$TITLE\"" && return 0
    done
    return 1
}
not_in_client_list() { ! in_client_list; }
# kwin_script NAME JS: runs JS in KWin, as KWin runs its scripts, and unloads it.
kwin_script() {
    local file=$WORK/$1.js
    printf '%s\n' "$2" >"$file"
    chmod 644 "$file"
    user_bus_call org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript "string:$file" \
        "string:$1" >/dev/null || fail "KWin did not load the script $1"
    user_bus_call org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null
    user_bus_call org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript "string:$1" >/dev/null
}
# What the minimise button in the window's title bar does. KWin 6 lists its windows with
# windowList(), KWin 5 with clientList().
minimise_in_kwin() {
    kwin_script minimise "
        const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
        for (const w of windows)
            if (w.caption === '$TITLE')
                w.minimized = true;"
}

# KWin passes a click to an X11 window only once it shows it: mapped and in front on Xwayland, it
# may not be on the screen yet, and a click there goes to the desktop beneath. drawn_at DX DY: the
# screen has settled, and what changed on it since before the menu opened covers the window's
# point DX,DY, where it is now.
drawn_at() {
    local x y w h px py
    settled drawn || return 1
    read -r px py _ _ <<<"$(window_geometry "$(window)")"
    px=$((px + $1)) py=$((py + $2))
    while read -r x y w h; do
        ((px >= x && px < x + w && py >= y && py < y + h)) && return 0
    done < <(changes unclicked.png drawn.png)
    return 1
}

configure menu.png
wait_for 10 "the window" window_shown
WINDOW=$(window)
read -r wx wy ww wh <<<"$(window_geometry "$WINDOW")"
[ "${ww}x$wh" = 237x222 ] || fail "the window is ${ww}x$wh"
wait_for 10 "the window in front" window_active
never_within 3 "the window went away by itself" window_gone
shot window.png && keep window.png window.png
! grep "caption does not fit" "$WORK/program.log" || fail "a caption is cut"

# --- 4. the window manager's minimise sends it to the tray, saving the switches
rm -f "$WORK/shots/drawn.png"
wait_for 10 "the window on the screen" drawn_at 100 88
read -r wx wy _ _ <<<"$(window_geometry "$WINDOW")"
click $((wx + 100)) $((wy + 88)) # "1/2 Hour"
# The window has drawn what the click did before the window manager takes it away.
wait_for 10 "the window to settle after the click" settled ticked
minimise_in_kwin
wait_for 10 "the minimised window to go" window_gone
wait_for 10 "the window to leave the taskbar" not_in_client_list
wait_for 10 "the switches saved on minimising" file_line_is Tollmere.ini 5 1
shot minimised.png && keep minimised.png minimised.png

# --- 5. "Configure" brings it back, in front
configure menu-again.png
wait_for 10 "the window again" window_shown
wait_for 10 "the window in front again" window_active
in_client_list || fail "the window came back without a taskbar entry"
shot back.png && keep back.png back.png

# --- 6. a second start gives way and shows the first one's window
rm -f "$WORK/shots/drawn.png"
wait_for 10 "the window on the screen again" drawn_at 40 156
read -r wx wy _ _ <<<"$(window_geometry "$(window)")"
click $((wx + 40)) $((wy + 156)) # "Save Settings"
wait_for 10 "the window to go" window_gone
saved=$(md5sum <Tollmere.ini)
status=0
timeout 20 "${AS_USER[@]}" "$TOLLMERE" >"$WORK/second.log" 2>&1 || status=$?
[ "$status" = 0 ] || fail "the second start ended with status $status"
wait_for 10 "the first one's window" window_shown
wait_for 10 "the first one's window in front" window_active
[ "$(md5sum <Tollmere.ini)" = "$saved" ] || fail "the second start touched the settings"
items=$(user_bus_call org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems | grep -c '^ *string "')
[ "$items" = 1 ] || fail "$items icons in the tray after a second start"
shot second-start.png && keep second-start.png second-start.png

stop_program

# --- 7. every text of both windows reads on the light theme and on Breeze Dark
# The program starts again on each theme: it takes the desktop's colours as it starts.
start_user_a11y_bus
quiet_shown() { [ -n "$(as_user xdotool search --onlyvisible --name "^$QUIET_TITLE\$" 2>/dev/null)" ]; }
# both_windows THEME: the configuration window's texts, then the quiet window's, on THEME.
both_windows() {
    # The pointer on the desktop, away from the windows' texts (and from KWin's corners).
    pointer set 20 400
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 start_user_program
    before_window "plasma$PLASMA-$1-configure"
    click_menu_item Configure
    wait_for 10 "the window on $1" window_shown
    measure_contrast "$TITLE" "plasma$PLASMA-$1-configure"
    read -r wx wy _ _ <<<"$(window_geometry "$(window)")"
    click $((wx + 118)) $((wy + 156)) # "Close": the quiet window is measured alone
    wait_for 10 "the window to go" window_gone
    pointer set 20 400
    before_window "plasma$PLASMA-$1-quiet"
    click_menu_item "Quiet Hours, Volume and Full Hour Chime..."
    wait_for 10 "the quiet window on $1" quiet_shown
    measure_contrast "$QUIET_TITLE" "plasma$PLASMA-$1-quiet"
    stop_program
}
# Every switch on, and the quiet hours with their own volume: a switch off disables what
# depends on it, and a disabled text needs no contrast (WCAG 2 leaves inactive controls out).
printf '0\n1\n1\n1\n1\n1\n' >Tollmere.ini
printf 'quiet-hours = yes\nquiet-from = 22:00\nquiet-until = 07:00\nnight-volume = 60\n' \
    >Tollmere-quiet.ini
chown "$E2E_USER:" Tollmere.ini Tollmere-quiet.ini
both_windows light
# Breeze Dark chosen in System Settings: its colours in the user's kdeglobals, which every Qt
# program of the session reads as it starts (KDE's own platform theme and Qt's own alike).
install -m 644 -o "$E2E_USER" /usr/share/color-schemes/BreezeDark.colors "$HOME/.config/kdeglobals"
both_windows dark
echo "plasma$PLASMA: passed"
