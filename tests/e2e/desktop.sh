# Shared by the tests on Wayland desktops: the compositors will not run as root, so the desktop,
# its session bus and the program run as an unprivileged user of the tests' own, with a runtime
# directory and a home inside the test's directory.
# A user of the test's own, which it removes: tests running side by side each have theirs.
E2E_USER=tollmere-e2e-$$
# Where the icon's menu has its first item, "Configure": this far below the menu's top edge, in
# the menus both Plasma and waybar draw (their frame and half an item).
FIRST_ITEM=16

# useradd and userdel lock the user database, and give up at once when another test holds it.
add_user() {
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$E2E_USER" 2>>"$WORK/useradd.log" || id -u "$E2E_USER" >/dev/null 2>&1
}
remove_user() {
    id -u "$E2E_USER" >/dev/null 2>&1 || return 0
    local pids
    # Only those the test can see as its own: a Debian root made on the same machine (for
    # another release) has a user database of its own, in which its test's user may have this
    # one's number, and a process namespace of its own, below this one.
    mapfile -t pids < <(pgrep -u "$E2E_USER" --ns $$ --nslist pid)
    end_processes "${pids[@]}"
    local end=$((SECONDS + 20))
    until userdel "$E2E_USER" 2>/dev/null; do
        ((SECONDS < end)) || { echo "the test user $E2E_USER stays: userdel failed" >&2; return 1; }
        sleep 0.1
    done
}

start_user_session() {
    E2E_CLEANUPS+=(remove_user)
    wait_for 20 "the test user $E2E_USER" add_user
    AS_USER=(setpriv --reuid="$(id -u "$E2E_USER")" --regid="$(id -g "$E2E_USER")" --init-groups --)
    chmod 755 "$WORK"
    mkdir -p "$WORK/run" "$WORK/home" "$WORK/cwd" "$WORK/shots"
    chown "$E2E_USER:" "$WORK/run" "$WORK/home" "$WORK/cwd" "$WORK/shots"
    chmod 700 "$WORK/run"
    export NO_AT_BRIDGE=1
    cd "$WORK/cwd"
    export GSETTINGS_BACKEND=memory
    # A sanitizer's suppressions may sit where the user cannot read them (under /root).
    if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]*) ]]; then
        install -m 644 "${BASH_REMATCH[1]}" "$WORK/lsan.supp"
        export LSAN_OPTIONS=${LSAN_OPTIONS/"${BASH_REMATCH[1]}"/$WORK/lsan.supp}
    fi
    # The build tree may sit where the user cannot reach it (in root's home): the user runs a
    # copy of the program with what it finds beside itself, its sound process, chimes and icons.
    local built
    built=$(dirname "$TOLLMERE")
    mkdir -p "$WORK/program"
    cp "$TOLLMERE" "$built/tollmere-sound" "$built"/*.wav "$WORK/program/"
    cp -r "$built/icons" "$WORK/program/"
    TOLLMERE=$WORK/program/$(basename "$TOLLMERE")
    start_session_bus "${AS_USER[@]}"
}

# Starts the program as the user, in its working directory; its pid is in PROGRAM. Its log is
# emptied first, as start_program's is.
start_user_program() {
    : >"$WORK/program.log"
    "${AS_USER[@]}" "$TOLLMERE" "$@" >"$WORK/program.log" 2>&1 &
    PROGRAM=$!
    E2E_PIDS+=($PROGRAM)
}

# user_bus_call DESTINATION PATH METHOD ARGS...: a call on the session bus, its reply printed.
user_bus_call() {
    local dest=$1 path=$2
    shift 2
    "${AS_USER[@]}" dbus-send --session --print-reply --dest="$dest" "$path" "$@"
}

has_owner() {
    user_bus_call org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null |
        grep -q "boolean true"
}

watcher_up() {
    user_bus_call org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

# The program's item as the watcher lists it (bus name and path, or bus name only, run together
# or with an @ between): "busname /path". Only the program registers one.
registered_item() {
    user_bus_call org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null |
        sed -n 's/^ *string "\([^"/@]*\)@\{0,1\}\(\/[^"]*\)\{0,1\}"$/\1 \2/p' | head -n1
}
item_registered() { [ -n "$(registered_item)" ]; }

# Writes the item's Menu property and the layout of the menu it exports (if any) to
# $WORK/layout, for the failure messages and the checks on its items.
export_menu_layout() {
    local name path menu
    read -r name path <<<"$(registered_item)"
    menu=$(user_bus_call "$name" "${path:-/StatusNotifierItem}" org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierItem string:Menu | sed -n 's/.*object path "\(.*\)"/\1/p')
    {
        echo "Menu = $menu"
        user_bus_call "$name" "$menu" com.canonical.dbusmenu.GetLayout int32:0 int32:-1 \
            array:string:label 2>&1 | grep -A1 '"label"' | grep -o '"[^"]*"$' || true
    } >"$WORK/layout"
}

# start_sway: sway, headless, with the configuration in $WORK/sway.conf, as the user; its pid is
# in SWAY and its log (verbose, where Xwayland's display is read) in $WORK/sway.log.
start_sway() {
    export SWAYSOCK=$XDG_RUNTIME_DIR/sway-ipc.sock
    # Without a GPU the software renderer draws, and grim reads what it drew.
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${AS_USER[@]}" sway -V -c "$WORK/sway.conf" >"$WORK/sway.log" 2>&1 &
    SWAY=$!
    E2E_PIDS+=($SWAY)
    wait_for 30 "sway" sway_up
}
sway_up() {
    kill -0 "$SWAY" 2>/dev/null || fail "sway ended"
    "${AS_USER[@]}" swaymsg -t get_version >/dev/null 2>&1
}

# --- the contrast of the windows' texts, measured on the screen
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# What every text of both windows must reach against what is behind it (WCAG 2 AA).
MINIMUM_CONTRAST=4.5
QUIET_TITLE="Tollmere - Quiet Hours, Volume and Full Hour Chime"

# The accessibility bus, as the user: the program started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# puts its tree there, in which each control says where it is on the screen.
start_user_a11y_bus() {
    cp "$E2E_DIR/a11y.py" "$WORK/program/"
    "${AS_USER[@]}" /usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/a11y-bus.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 20 "the accessibility bus" user_bus_call org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}

# The item of the program started last, "busname /path", among those the watcher lists: it may
# still list the item of one that ended a moment ago.
program_item() {
    local name path
    user_bus_call org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null |
        sed -n 's/^ *string "\([^"/@]*\)@\{0,1\}\(\/[^"]*\)\{0,1\}"$/\1 \2/p' |
        while read -r name path; do
            user_bus_call org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
                "string:$name" 2>/dev/null | grep -q "uint32 $PROGRAM\$" && echo "$name $path" && break
        done
}
program_item_registered() { [ -n "$(program_item)" ]; }

# click_menu_item LABEL: chooses the item of the icon's menu, as the tray does on a click in it.
click_menu_item() {
    local name path menu id
    wait_for 20 "the program's item" program_item_registered
    read -r name path <<<"$(program_item)"
    menu=$(user_bus_call "$name" "${path:-/StatusNotifierItem}" org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierItem string:Menu | sed -n 's/.*object path "\(.*\)"/\1/p')
    id=$(user_bus_call "$name" "$menu" com.canonical.dbusmenu.GetLayout int32:0 int32:-1 \
        array:string:label | awk -v label="string \"$1\"" '/^ *int32 / {id = $2}
            index($0, label) {print id; exit}')
    [ -n "$id" ] || fail "no item $1 in the icon's menu"
    user_bus_call "$name" "$menu" com.canonical.dbusmenu.Event "int32:$id" string:clicked \
        variant:int32:0 uint32:0 >/dev/null || fail "the menu took no click on $1"
}

# unchanged NAME: takes a screenshot NAME.png (with the test's own shot), true once it is the
# same as the one before it: what the window draws has finished.
unchanged() {
    local before=$WORK/shots/$1-before.png after=$WORK/shots/$1.png
    [ -f "$after" ] && mv "$after" "$before"
    shot "$1.png" >/dev/null || return 1
    [ -f "$before" ] && [ "$(compare -metric AE "$before" "$after" null: 2>&1)" = 0 ]
}

# before_window NAME: the settled screen before the window NAME is measured on opens, as
# NAME-empty.png.
before_window() {
    rm -f "$WORK/shots/$1-empty.png"
    wait_for 10 "the screen to settle before $1" unchanged "$1-empty"
}
# window_drawn NAME EXTENTS: the screen has settled, and most of the controls' box differs from
# the screen before the window opened: a window manager may map a window some time before it
# shows it.
window_drawn() {
    local geometry differing
    unchanged "$1" || return 1
    geometry=$(awk -F'\t' '{split($3, g, " "); x0 = (NR == 1 || g[1] < x0) ? g[1] : x0
        y0 = (NR == 1 || g[2] < y0) ? g[2] : y0; x1 = (g[1] + g[3] > x1) ? g[1] + g[3] : x1
        y1 = (g[2] + g[4] > y1) ? g[2] + g[4] : y1} END {print x1 - x0 "x" y1 - y0 "+" x0 "+" y0}' "$2")
    differing=$(convert "$WORK/shots/$1-empty.png" "$WORK/shots/$1.png" -crop "$geometry" +repage \
        -compose difference -composite -colorspace gray -threshold 5% -format '%[fx:mean]' info:)
    awk -v d="$differing" 'BEGIN {exit !(d > 0.5)}'
}

# window_colour FIGURES: the colour behind most of the texts, and whether it is dark or light:
# which theme the window took.
window_colour() {
    local colour level
    colour=$(cut -f3 "$1" | sort | uniq -c | sort -rn | awk 'NR == 1 {print $2}')
    level=$(convert xc:"$colour" -colorspace gray -format '%[fx:intensity]' info:)
    echo "$colour ($(awk -v l="$level" 'BEGIN {print l < 0.5 ? "dark" : "light"}'))"
}

# measure_contrast TITLE NAME: every text of the window TITLE, as the screen shows it, has a
# contrast of at least MINIMUM_CONTRAST with what is behind it (before_window NAME first, before
# the window opens). The figures, one text a line, go to $ARTIFACTS/contrast-NAME.txt, and the
# screenshot beside them.
measure_contrast() {
    local title=$1 name=$2 extents=$WORK/extents-$2.txt figures=$ARTIFACTS/contrast-$2.txt
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "${AS_USER[@]}" /usr/bin/python3 "$WORK/program/a11y.py" \
        extents "$title" >"$extents" || fail "no controls of $title in the accessibility tree"
    [ -s "$extents" ] || fail "no texts of $title in the accessibility tree"
    rm -f "$WORK/shots/$name.png"
    wait_for 10 "the screen to show $title" window_drawn "$name" "$extents"
    cp "$WORK/shots/$name.png" "$ARTIFACTS/contrast-$name.png"
    if ! /usr/bin/python3 "$E2E_DIR/contrast.py" "$WORK/shots/$name.png" "$MINIMUM_CONTRAST" \
        <"$extents" >"$figures"; then
        cp "$extents" "$ARTIFACTS/"
        fail "texts of $title under $MINIMUM_CONTRAST:1 ($name): $(awk -F'\t' -v m="$MINIMUM_CONTRAST" \
            '$1 == "no box" || $1 < m' "$figures")"
    fi
    echo "$name: the window $(window_colour "$figures"), the lowest contrast $(sort -n "$figures" | head -n1)"
}
