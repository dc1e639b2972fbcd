#!/bin/bash
# On GNOME Shell with its AppIndicator extension: the icon shows in the top bar, a left click on it
# opens the shell's menu with "Configure" at the icon, and "Configure" shows the window with
# whole captions, which stays; "Close" sends it back and saves, "Configure" brings it back in
# front, and a second start gives way.
#   gnome.sh PROGRAM
# The shell runs headless with one virtual monitor; the test looks into it, clicks and takes
# screenshots through the shell's D-Bus interface, which answers such calls only in unsafe mode.
TOLLMERE=$1
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/desktop.sh"

start_user_session
# The shell will not start without a system bus.
start_bus system-bus system "$XDG_RUNTIME_DIR" "${AS_USER[@]}"
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$WORK/system-bus")

EXTENSION=ubuntu-appindicators@ubuntu.com
mkdir -p "$HOME/.config/glib-2.0/settings"
cat >"$HOME/.config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/shell]
enabled-extensions=['$EXTENSION']
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/lockdown]
disable-lock-screen=true

[org/gnome/desktop/notifications]
show-banners=false
EOF
chown -R "$E2E_USER:" "$HOME/.config"
export GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=$HOME/.config XDG_SESSION_TYPE=wayland

"${AS_USER[@]}" gnome-shell --headless --wayland --virtual-monitor 1280x800 \
    --wayland-display=wayland-e2e --unsafe-mode >"$WORK/shell.log" 2>&1 &
SHELL_PID=$!
E2E_PIDS+=($SHELL_PID)
export WAYLAND_DISPLAY=wayland-e2e

# shell JS: evaluates JS in the shell and prints its result (a string, without quotes).
shell() {
    local reply
    reply=$("${AS_USER[@]}" dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell \
        org.gnome.Shell.Eval string:"$1" 2>&1) || return 1
    grep -q "boolean true" <<<"$reply" || { echo "shell: $1: $reply" >>"$WORK/eval.log"; return 1; }
    sed -n '/string/{s/^ *string "//; s/"$//; s/^"//; s/"$//; p}' <<<"$reply"
}

# Looks into the shell from the test: the icon's and the menu's places, the program's windows,
# and a pointer that clicks where a user would.
E2E_JS='
const { Clutter, GLib } = imports.gi;
globalThis.e2e = {
    box(actor) {
        const [x, y] = actor.get_transformed_position();
        const [w, h] = actor.get_transformed_size();
        return [x, y, w, h].map(Math.round).join(" ");
    },
    // Shown, and done with the animation that shows it.
    settled(actor) {
        return actor.is_mapped() && actor.opacity === 255 && actor.scale_x === 1 && actor.scale_y === 1;
    },
    indicator() {
        return Object.entries(Main.panel.statusArea).filter(([k, a]) =>
            k.startsWith("appindicator-") && a && a.visible && a.mapped).map(([k, a]) => a)[0];
    },
    icon() {
        const indicator = this.indicator();
        return indicator && indicator._icon && indicator._icon.gicon ? this.box(indicator) : "";
    },
    // Where the shell looks for the icon the item names.
    iconThemePath() {
        return this.indicator()._indicator._proxy.IconThemePath || "";
    },
    // Whether the shell has read the menu the item exports: "none" if it exports none.
    menuRead() {
        const indicator = this.indicator();
        const path = indicator && indicator._indicator._proxy.Menu;
        if (path === "/NO_DBUSMENU")
            return "none";
        return path && indicator.menu.numMenuItems > 0 ? "read" : "";
    },
    menu() {
        const indicator = this.indicator();
        if (!indicator || !indicator.menu.isOpen || !this.settled(indicator.menu.actor))
            return "";
        const labels = indicator.menu._getMenuItems().map(i => i.label ? i.label.text : "-");
        return `${this.box(indicator.menu.box)} ${labels.join("|")}`;
    },
    menuItem(label) {
        const item = this.indicator().menu._getMenuItems().find(i => i.label && i.label.text === label);
        return item ? this.box(item) : "";
    },
    // The window of the program: its client area "x y width height", and whether it has the
    // focus.
    client(pid) {
        const w = global.get_window_actors().map(a => a.meta_window)
            .find(w => w.get_pid() === pid && w.get_title() === "Tollmere (ver 1.3)");
        if (!w)
            return "";
        const r = w.frame_rect_to_client_rect(w.get_frame_rect());
        return `${r.x} ${r.y} ${r.width} ${r.height} ${w.has_focus() ? "focused" : "unfocused"}`;
    },
    minimize(pid) {
        global.get_window_actors().map(a => a.meta_window)
            .filter(w => w.get_pid() === pid).forEach(w => w.minimize());
        return "";
    },
    windows(pid) {
        return global.get_window_actors()
            .filter(a => a.meta_window.get_pid() === pid && this.settled(a))
            .map(a => a.meta_window).map(w => {
                const r = w.get_frame_rect();
                const frame = w.decorated ? "shell-frame" : "own-frame";
                const size = w.can_maximize() ? "resizable" : "fixed";
                return `${r.x} ${r.y} ${r.width} ${r.height} ${frame} ${size} ${w.get_title()}`;
            }).join("\\n");
    },
    click(x, y) {
        this.pointer ??= Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this.pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y);
        this.pointer.notify_button(Clutter.CURRENT_TIME, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
        // A hand holds the button down for a moment; a release in the same instant as the press
        // can reach the icon before the menu that the press opened has taken the pointer.
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 100, () => {
            this.pointer.notify_button(Clutter.CURRENT_TIME, Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
            return GLib.SOURCE_REMOVE;
        });
        return "";
    },
};
"ready"'
shell_up() {
    kill -0 "$SHELL_PID" 2>/dev/null || fail "the shell ended"
    [ "$(shell "$E2E_JS")" = ready ]
}
wait_for 60 "the shell" shell_up
# The shell shows the overview once it has started, as it does at login.
started() { [ "$(shell 'String(!Main.layoutManager._startingUp)')" = true ]; }
wait_for 60 "the shell's start" started
no_overview() { [ "$(shell 'Main.overview.hide(); String(!Main.overview.visible)')" = true ]; }
wait_for 20 "the overview to close" no_overview
extension_on() {
    [ "$(shell "String(Main.extensionManager.lookup(\"$EXTENSION\")?.state)")" = 1 ]
}
wait_for 30 "the AppIndicator extension" extension_on

shot() {
    "${AS_USER[@]}" dbus-send --session --print-reply --dest=org.gnome.Shell.Screenshot \
        /org/gnome/Shell/Screenshot org.gnome.Shell.Screenshot.Screenshot \
        boolean:false boolean:false string:"$WORK/shots/$1" >/dev/null && cp "$WORK/shots/$1" "$ARTIFACTS/$1"
}
click() { shell "e2e.click($1, $2)" >/dev/null || fail "cannot click at $1,$2"; }
icon() { shell 'e2e.icon()'; }
menu() { shell 'e2e.menu()'; }
windows() { shell "e2e.windows($PROGRAM)" | sed 's/\\n/\n/g'; }
has_icon() { [ -n "$(icon)" ]; }
has_menu() { [ -n "$(menu)" ]; }
window_shown() { windows | grep -q ' Tollmere (ver 1.3)$'; }
has_windows() { [ -n "$(windows)" ]; }
menu_or_window() { [ -n "$(menu)$(windows)" ]; }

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
xwayland() { shell 'imports.gi.GLib.getenv("DISPLAY")'; }
has_xwayland() { [[ "$(xwayland)" == :* ]]; }
wait_for 30 "the shell's Xwayland" has_xwayland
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
read -r _ _ ww wh frame size _ <<<"$(windows | grep ' Tollmere (ver 1.3)$')"
# The shell's title bar above the fixed 237x222, with no maximise button.
((ww == 237 && wh > 222 && wh < 300)) || fail "the window is ${ww}x$wh"
[ "$frame $size" = "shell-frame fixed" ] || fail "the window has $frame and is $size"

# It stays: the shell passes a new X11 window through the iconic state while it maps it, which
# is no minimise of the user's.
window_gone() { ! windows | grep -q ' Tollmere (ver 1.3)$'; }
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
echo "gnome: passed"
