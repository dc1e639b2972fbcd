#!/bin/bash
# Do Not Disturb as the real notification daemons keep it: each one's own tool turns it on and off,
# and the sound process's probe (tollmere-sound --quiet-check) sees it come and go. dunst runs on
# an X server, mako on a headless sway; Xfce's setting lives in xfconf, GNOME's in GSettings.
# And at a chime's moment, the real program keeps quiet while dunst is paused, and sounds once it
# is not.
#   dnd.sh PROGRAM ONSETS
TOLLMERE=$1 ONSETS=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/desktop.sh"

start_user_session
# GSettings' memory backend forgets between processes; a key file keeps GNOME's setting.
export GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=$WORK/home/.config
# No sound server: nobody records, and the probe says so quickly.
export PULSE_SERVER=unix:$WORK/no-sound-server
unset XDG_CURRENT_DESKTOP
# In the foreground only: a function run in the background is a shell of its own, whose pid is not
# the daemon's.
as_user() { "${AS_USER[@]}" "$@"; }
answers() { as_user "$@" >/dev/null 2>&1; }
probe() { as_user "$WORK/program/tollmere-sound" --quiet-check "$@" 2>>"$WORK/probe-errors.log"; }
# probe_says TEXT [MODE...]: the probe's first line is TEXT, and it sees no call.
probe_says() {
    local expected=$1 output
    shift
    output=$(probe "$@")
    # Where a failure shows it.
    echo "$output" >"$WORK/probe.log"
    [ "$output" = "$expected"$'\n'"call: no" ]
}
expect() {
    local expected=$1
    shift
    wait_for 20 "the probe to say \"$expected\"" probe_says "$expected" "$@"
}

expect "do-not-disturb: off"

# --- dunst, paused by dunstctl
start_x
"${AS_USER[@]}" dunst >"$WORK/dunst.log" 2>&1 &
DUNST=$!
E2E_PIDS+=($DUNST)
wait_for 20 "dunst" answers dunstctl is-paused
as_user dunstctl set-paused true
expect "do-not-disturb: on (dunst)"
as_user dunstctl set-paused false
expect "do-not-disturb: off"

# The real program, on a sound server of its own, and on the session bus that dunst is on: both
# run as the test user, whose bus it is.
SOUND_RUN=$WORK/sound-run SOUND_AS="${AS_USER[*]}" start_sound_server
PROGRAM_AS="${AS_USER[*]}" TOLLMERE=$WORK/program/tollmere
printf '0\n0\n0\n1\n1\n1\n' >Tollmere.ini # the quarter chimes on
as_user dunstctl set-paused true
start_capture paused.wav
start_at 10:14:58
wait_for 30 "the quarter chime to be held while dunst is paused" held
grep -q "chime held: dunst" "$WORK/program.log" ||
    fail "held for another reason: $(grep held "$WORK/program.log")"
stop_program
stop_capture
heard paused.wav 0.01 && fail "the quarter chime sounded while dunst was paused"
as_user dunstctl set-paused false
start_capture unpaused.wav
start_at 10:29:58
wait_for 30 "the half chime once dunst is no longer paused" heard unpaused.wav
wait_for 30 "the half chime to end" played_out
stop_program
stop_capture
export PULSE_SERVER=unix:$WORK/no-sound-server

as_user dunstctl set-paused true
end_processes "$DUNST"
expect "do-not-disturb: off"

# --- mako, its modes set by makoctl
cat >"$WORK/sway.conf" <<EOF
output HEADLESS-1 resolution 1024x768 position 0 0
xwayland disable
EOF
start_sway
SWAY_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -n1)")
WAYLAND_DISPLAY=$SWAY_DISPLAY "${AS_USER[@]}" mako >"$WORK/mako.log" 2>&1 &
MAKO=$!
E2E_PIDS+=($MAKO)
# makoctl's status is 0 whether or not it reached mako: mako is there once it answers the bus.
mako_up() {
    answers dbus-send --session --print-reply --dest=org.freedesktop.Notifications /fr/emersion/Mako \
        fr.emersion.Mako.ListModes
}
wait_for 20 "mako" mako_up
as_user makoctl mode -a do-not-disturb >/dev/null
expect "do-not-disturb: on (mako)"
# A mode of the person's own counts only when they name it.
as_user makoctl mode -s default meeting >/dev/null
expect "do-not-disturb: off"
expect "do-not-disturb: on (mako)" meeting
as_user makoctl mode -s default >/dev/null
expect "do-not-disturb: off" meeting
end_processes "$MAKO"

# --- Xfce: xfce4-notifyd keeps it in xfconf, which it starts on demand; the test's bus starts
# nothing, so xfconf's daemon is started here.
XFCONFD=$(dpkg -L xfconf | grep '/xfconfd$' | head -n1)
"${AS_USER[@]}" "$XFCONFD" >"$WORK/xfconfd.log" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 "xfconfd" answers xfconf-query -l
expect "do-not-disturb: off"
as_user xfconf-query -c xfce4-notifyd -p /do-not-disturb -n -t bool -s true
expect "do-not-disturb: on (Xfce)"
as_user xfconf-query -c xfce4-notifyd -p /do-not-disturb -s false
expect "do-not-disturb: off"

# --- GNOME: banners hidden in GSettings, in a GNOME session only
as_user gsettings set org.gnome.desktop.notifications show-banners false
expect "do-not-disturb: off"
export XDG_CURRENT_DESKTOP=GNOME
expect "do-not-disturb: on (GNOME)"
as_user gsettings set org.gnome.desktop.notifications show-banners true
expect "do-not-disturb: off"
echo "PASS: dnd"
