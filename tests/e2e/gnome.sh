#!/bin/bash
# On GNOME Shell with its AppIndicator extension: the icon shows in the top bar, a left click on it
# opens the shell's menu with "Configure" at the icon, and "Configure" shows the window with
# whole captions, which stays; "Close" sends it back and saves, "Configure" brings it back in
# front, and a second start gives way.
#   gnome.sh PROGRAM
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/desktop.sh"
GNOME_EXTENSIONS="'ubuntu-appindicators@ubuntu.com'"
. "$(dirname "$0")/gnomeshell.sh"
extension_on() {
    [ "$(shell "String(Main.extensionManager.lookup(\"$EXTENSION\")?.state)")" = 1 ]
}
wait_for 30 "the AppIndicator extension" extension_on

cat >Tollmere.ini <<EOF
0
0
0
0
0
0
EOF
# As in a GNOME session: the program goes through the shell's Xwayland, whose title bars the
# shell draws.
DISPLAY=$(xwayland) XAUTHORITY=$(shell 'imports.gi.GLib.getenv("XAUTHORITY")') \
    XDG_CURRENT_DESKTOP=GNOME start_user_program
wait_for 30 "the icon in the top bar" has_icon
read -r ix iy iw ih <<<"$(icon)"
((iy < 40 && ix > 640)) || fail "the icon is at $ix,$iy, not in the top bar's right part"
shot gnome-icon.png
# The shell prefers a theme icon named by the item to its pixmaps, and shows a placeholder when
# no theme has it: the item names where its own icon is, which has the drawing's colours.
[ "$(shell 'e2e.iconThemePath()')" = "$WORK/program/icons" ] ||
    fail "the item points the shell at '$(shell 'e2e.iconThemePath()')' for its icon"
# The placeholder is grey; the alarm clock has red bells.
icon_saturation() {
    convert "$WORK/shots/gnome-icon.png" -crop "${iw}x$ih+$ix+$iy" +repage -colorspace HSL \
        -channel G -separate -format '%[fx:round(100*maxima)]' info:
}
(($(icon_saturation) > 50)) || fail "the icon is grey (saturation $(icon_saturation)%): a placeholder"
# A click before the shell has read the item's menu would go to the item itself.
menu_read() {
    has_icon || fail "the icon went from the top bar: the extension dropped the item"
    [ -n "$(shell 'e2e.menuRead()')" ]
}
wait_for 20 "the shell to read the item's menu" menu_read

click $((ix + iw / 2)) $((iy + ih / 2))
# The extension opens the menu at once, or after its wait for a double click.
wait_for 10 "a menu or a window" menu_or_window
shot gnome-menu.png
has_windows && fail "the click opened a window of the program, $(windows), not the shell's menu"
read -r mx my mw mh labels <<<"$(menu)"
[[ "$labels" == Configure\|* ]] || fail "the menu does not start with Configure: $labels"
((my < 60 && mx < ix + iw && mx + mw > ix)) || fail "the menu is at $mx,$my, not at the icon"
# The extension may also activate the item when the button goes up; that must open nothing.
never_within 2 "the click opened a window of the program as well as the menu" has_windows

read -r cx cy cw ch <<<"$(shell 'e2e.menuItem("Configure")')"
click $((cx + cw / 2)) $((cy + ch / 2))
wait_for 10 "the window" window_shown
shot gnome-window.png
read -r _ _ ww wh frame size _ <<<"$(windows | grep " $TITLE\$")"
# The shell's title bar above the fixed 237x222, with no maximise button.
((ww == 237 && wh > 222 && wh < 300)) || fail "the window is ${ww}x$wh"
[ "$frame $size" = "shell-frame fixed" ] || fail "the window has $frame and is $size"

# It stays: the shell passes a new X11 window through the iconic state while it maps it, which
# is no minimise of the user's.
window_gone() { ! windows | grep -q " $TITLE\$"; }
never_within 3 "the window went after it was shown" window_gone
! grep -q "does not fit" "$WORK/program.log" || fail "captions are cut: $(grep "does not fit" "$WORK/program.log")"

# The window has no minimise button, and the shell, unlike KWin and openbox, then offers no way
# to minimise it (neither a button nor Super+H): asked to, it leaves the window as it is. "Close"
# sends the program to the tray and saves the switches.
client() { shell "e2e.client($PROGRAM)"; }
read -r wx wy _ _ _ <<<"$(client)"
click $((wx + 100)) $((wy + 88)) # "1/2 Hour"
shell "e2e.minimize($PROGRAM)" >/dev/null
never_within 2 "the shell minimised a window that has no minimise button" window_gone
click $((wx + 118)) $((wy + 156)) # "Close"
wait_for 10 "the window to go to the tray" window_gone
wait_for 10 "the switches saved" file_line_is Tollmere.ini 5 1
shot gnome-closed.png

# "Configure" brings it back, in front.
click $((ix + iw / 2)) $((iy + ih / 2))
wait_for 10 "the menu again" has_menu
read -r cx cy cw ch <<<"$(shell 'e2e.menuItem("Configure")')"
click $((cx + cw / 2)) $((cy + ch / 2))
wait_for 10 "the window again" window_shown
focused() { [[ "$(client)" == *" focused" ]]; }
wait_for 10 "the window to have the focus" focused

# A second start gives way to the first, and shows its window.
read -r wx wy _ _ _ <<<"$(client)"
click $((wx + 118)) $((wy + 156)) # "Close"
wait_for 10 "the window to go to the tray" window_gone
second=0
"${AS_USER[@]}" "$TOLLMERE" >"$WORK/second.log" 2>&1 || second=$?
[ "$second" = 0 ] || fail "the second start ended with status $second"
wait_for 10 "the first one's window" window_shown

stop_program

# --- every text of both windows reads, on the light style and on the dark one
# A GNOME session's desktop portal, which tells programs the style chosen in Settings (GNOME's
# own backend, started before the portal: the test's bus starts no services).
start_user_a11y_bus
desktop_env=(env DISPLAY="$(xwayland)" XDG_CURRENT_DESKTOP=GNOME)
"${AS_USER[@]}" "${desktop_env[@]}" /usr/libexec/xdg-desktop-portal-gnome >"$WORK/portal-gnome.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 "GNOME's portal backend" has_owner org.freedesktop.impl.portal.desktop.gnome
"${AS_USER[@]}" "${desktop_env[@]}" /usr/libexec/xdg-desktop-portal >"$WORK/portal.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 "the desktop portal" has_owner org.freedesktop.portal.Desktop
# style_is STYLE: what the portal tells programs, 0 for no preference, 1 for dark.
style_is() {
    user_bus_call org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.portal.Settings.Read string:org.freedesktop.appearance \
        string:color-scheme 2>/dev/null | grep -q "uint32 $1\$"
}
quiet_shown() { windows | grep -qF " $QUIET_TITLE"; }
# both_windows STYLE: the configuration window's texts, then the quiet window's, on STYLE.
both_windows() {
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 DISPLAY=$(xwayland) \
        XAUTHORITY=$(shell 'imports.gi.GLib.getenv("XAUTHORITY")') XDG_CURRENT_DESKTOP=GNOME \
        start_user_program
    wait_for 30 "the icon in the top bar on $1" has_icon
    before_window "gnome-$1-configure"
    click_menu_item Configure
    wait_for 10 "the window on $1" window_shown
    measure_contrast "$TITLE" "gnome-$1-configure"
    read -r wx wy _ _ _ <<<"$(client)"
    click $((wx + 118)) $((wy + 156)) # "Close": the quiet window is measured alone
    wait_for 10 "the window to go to the tray on $1" window_gone
    before_window "gnome-$1-quiet"
    click_menu_item "Quiet Hours, Volume and Full Hour Chime..."
    wait_for 10 "the quiet window on $1" quiet_shown
    measure_contrast "$QUIET_TITLE" "gnome-$1-quiet"
    stop_program
}
# Every switch on, and the quiet hours with their own volume: a switch off disables what
# depends on it, and a disabled text needs no contrast (WCAG 2 leaves inactive controls out).
printf '0\n1\n1\n1\n1\n1\n' >Tollmere.ini
printf 'quiet-hours = yes\nquiet-from = 22:00\nquiet-until = 07:00\nnight-volume = 60\n' \
    >Tollmere-quiet.ini
chown "$E2E_USER:" Tollmere.ini Tollmere-quiet.ini
wait_for 10 "the portal to tell the light style" style_is 0
both_windows light
# The dark style, as Settings' Appearance sets it.
"${AS_USER[@]}" gsettings set org.gnome.desktop.interface color-scheme prefer-dark
wait_for 10 "the portal to tell the dark style" style_is 1
both_windows dark
echo "gnome: passed"
