# Shared by the tests on GNOME Shell: the shell, headless with one virtual monitor and its own
# Xwayland, as the test user with a session and a system bus of the test's own, and the means to
# look into it, click and take screenshots through the shell's D-Bus interface (which answers such
# calls only in unsafe mode). GNOME_EXTENSIONS lists the extensions the shell starts with, quoted
# and separated by commas, as gsettings writes them.
# After it, the current directory is the program's, and xwayland prints the display of the
# shell's Xwayland, which is up.
EXTENSION=ubuntu-appindicators@ubuntu.com
start_user_session
# The shell's Xwayland puts its socket in /tmp/.X11-unix, which it wants writable by all, as
# systemd-tmpfiles makes it at boot. Where the directory is missing the shell makes it, but with
# the modes its umask leaves, and every later shell then refuses it.
install -d -o root -g root -m 1777 /tmp/.X11-unix
# The shell will not start without a system bus.
start_bus system-bus system "$XDG_RUNTIME_DIR" "${AS_USER[@]}"
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$WORK/system-bus")

mkdir -p "$HOME/.config/glib-2.0/settings"
cat >"$HOME/.config/glib-2.0/settings/keyfile" <<EOF
[org/gnome/shell]
enabled-extensions=[${GNOME_EXTENSIONS:-}]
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
            .find(w => w.get_pid() === pid && w.get_title() === "'"$TITLE"'");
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
    // Moves the pointer there; where it is, "x y", once the shell has seen it move.
    point(x, y) {
        this.pointer ??= Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this.pointer.notify_absolute_motion(Clutter.CURRENT_TIME, x, y);
        return "";
    },
    pointerAt() {
        return global.get_pointer().slice(0, 2).join(" ");
    },
    click(x, y) {
        this.point(x, y);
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
window_shown() { windows | grep -q " $TITLE\$"; }
has_windows() { [ -n "$(windows)" ]; }
menu_or_window() { [ -n "$(menu)$(windows)" ]; }

# The display of the shell's own Xwayland, which the programs of a GNOME session use.
xwayland() { shell 'imports.gi.GLib.getenv("DISPLAY")'; }
has_xwayland() { [[ "$(xwayland)" == :* ]]; }
wait_for 30 "the shell's Xwayland" has_xwayland
