# Shared by the end-to-end tests: servers they start, conditions they wait for, and a clean-up
# that ends (and waits for) every process they started.
set -euo pipefail

E2E_PIDS=()
WORK=$(mktemp -d)
ARTIFACTS=${ARTIFACTS:-$WORK/artifacts}
mkdir -p "$ARTIFACTS"

# Nothing of the desktop the suite may run on reaches a test: not its runtime directory (its sound
# server, its Wayland display), its home, its session bus, its displays. A test starts what it
# needs, and session-wide settings of its own.
mkdir -p "$WORK/run" "$WORK/home"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home
export DBUS_SESSION_BUS_ADDRESS=unix:path=$WORK/run/no-session-bus
# The sound servers take anyone; a cookie kept apart is not written into the home of a test's user
# by the tests' own clients, which run as root.
export PULSE_COOKIE=$WORK/pulse-cookie
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME \
    XDG_CACHE_HOME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION \
    PULSE_SERVER PULSE_SINK PULSE_SOURCE PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR SWAYSOCK

# The program's window, by its title, which carries the version of the build under test: ctest
# passes it to the tests that look for the window.
[ -z "${TOLLMERE_VERSION:-}" ] || TITLE="Tollmere (ver $TOLLMERE_VERSION)"
# The same title as a whole-name pattern, for xdotool search --name.
TITLE_PATTERN="^$(printf '%s' "${TITLE:-}" | sed 's/[][\\.*^$()+?{}|]/\\&/g')\$"

# A process has ended, or only waits to be reaped: the sandbox does not reap orphans.
ended() { [ ! -e /proc/"$1" ] || [ "$(awk '{print $3}' /proc/"$1"/stat 2>/dev/null)" = Z ]; }

# end_processes PID...: SIGTERM, ten seconds to end, then SIGKILL; each one that is the shell's
# own is waited for.
end_processes() {
    local pid end=$((SECONDS + 10))
    for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "$@"; do
        while ! ended "$pid" && ((SECONDS < end)); do sleep 0.1; done
        ended "$pid" || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# What the test's processes started in turn (a desktop's helpers, the program's sound process) and
# left running: whatever runs in the test's runtime directory.
strays() {
    local dir
    for dir in /proc/[0-9]*; do
        { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -q "^XDG_RUNTIME_DIR=$WORK/" &&
            ! ended "${dir#/proc/}" && echo "${dir#/proc/}"
    done
    return 0
}

E2E_CLEANUPS=()
cleanup() {
    end_processes "${E2E_PIDS[@]}"
    E2E_PIDS=()
    local stray
    mapfile -t stray < <(strays)
    end_processes "${stray[@]}"
    local step
    for step in "${E2E_CLEANUPS[@]}"; do $step || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$WORK"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 15 "$log"; } >&2
    done
    exit 1
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local limit=$1 what=$2
    shift 2
    local end=$((SECONDS + limit))
    until "$@"; do
        ((SECONDS < end)) || fail "timed out waiting for $what"
        sleep 0.1
    done
}

# never_within SECONDS WHAT COMMAND...: fails if COMMAND succeeds within the time.
never_within() {
    local limit=$1 what=$2
    shift 2
    local end=$((SECONDS + limit))
    while ((SECONDS < end)); do
        ! "$@" || fail "$what"
        sleep 0.1
    done
}

start_x() {
    Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
    E2E_PIDS+=($!)
    wait_for 20 "the X server" test -s "$WORK/display"
    export DISPLAY=":$(head -n1 "$WORK/display")"
}

start_tray() {
    trayer --edge top --align left --widthtype request --height 24 --SetDockType true \
        --transparent false --tint 0xffffff >"$WORK/trayer.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 20 "the tray" tray_owned
}
# The XEmbed tray has taken its selection: a panel's window comes up before its tray does.
tray_owned() { "$TRAY_OWNER"; }

# stop_program [WHAT]: SIGTERM to the program, which must end with status 0, as "Stop Program"
# ends it.
stop_program() {
    local status=0
    kill -TERM "$PROGRAM"
    wait_for 30 "${1:-the program} to end on SIGTERM" ended "$PROGRAM"
    wait "$PROGRAM" || status=$?
    [ "$status" = 0 ] || fail "${1:-the program} ended with status $status"
}

# Starts the program in the current directory; its pid is in PROGRAM. Its log is emptied first,
# here: the redirection of a command started in the background happens in the command's own
# process, maybe after the test's next look at the log, which would then read the program before.
start_program() {
    : >"$WORK/program.log"
    "$TOLLMERE" "$@" >"$WORK/program.log" 2>&1 &
    PROGRAM=$!
    E2E_PIDS+=($PROGRAM)
}

# start_at TIME: starts the program in the current directory with its wall clock alone (not the
# monotonic one, which its timers run on) starting at TIME on 2026-12-14; its pid is in PROGRAM.
# It runs as the command in PROGRAM_AS, if set (setpriv for a test user). Its log is emptied first.
start_at() {
    : >"$WORK/program.log"
    ${PROGRAM_AS:-} env LD_PRELOAD="$(dpkg -L libfaketime | grep '/libfaketimeMT.so.1$')" \
        FAKETIME="@2026-12-14 $1" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$TOLLMERE" >"$WORK/program.log" 2>&1 &
    PROGRAM=$!
    E2E_PIDS+=($PROGRAM)
}
# heard FILE [LEVEL]: a chime's onset is in the recording, as loud as LEVEL (see onsets.cpp).
heard() { [ "$("$ONSETS" "$@" 2>/dev/null | wc -l)" -ge 1 ]; }
# The sound process has held a chime back, and said why.
held() { grep -qs "chime held" "$WORK/program.log"; }
# Nothing of the program's plays any more.
played_out() { ! pactl list sink-inputs | grep -q 'application.name = "Tollmere"'; }

# Viewable top-level windows of the program, one "id x y width height name" a line.
program_windows() {
    local id
    for id in $(xwininfo -root -children | awk '/\("tollmere" "tollmere"\)/ {print $1}'); do
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
            /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
            /Width:/ {w=$2} /Height:/ {h=$2} /Map State: IsViewable/ {v=1}
            /xwininfo: Window id/ {sub(/^[^"]*"/, ""); sub(/"$/, ""); name=$0}
            END {if (v) print id, x, y, w, h, name}'
    done
}

window_named() { program_windows | awk -v n="$1" '{id=$1; $1=$2=$3=$4=$5=""; sub(/^ +/, ""); if ($0 == n) print id}'; }
has_window_named() { [ -n "$(window_named "$1")" ]; }
no_window_named() { [ -z "$(window_named "$1")" ]; }
has_focus() { [ "$(xdotool getwindowfocus)" = "$(($1))" ]; }
# file_line_is FILE N TEXT
file_line_is() { [ "$(sed -n "$2p" "$1" 2>/dev/null)" = "$3" ]; }

# The icon's window inside the tray (among the panel's descendants only): "id x y width height".
# Tollmere's, or that of the program of the window class given. TRAY_PANEL names the panel's
# window class as xwininfo prints it, if it is not trayer.
tray_icon() {
    xwininfo -root -tree | awk -v class="(\"${1:-tollmere}\" \"${1:-tollmere}\")" \
        -v panel="${TRAY_PANEL:-(\"panel\" \"trayer\")}" '
        function depth() { return match($0, /[^ ]/) }
        index($0, panel) {p=depth(); next}
        p && /0x/ && depth() <= p {p=0}
        p && index($0, class) {
        split($0, a, "  "); n=split($0, f, " "); geo=f[n-1]; abs=f[n];
        split(geo, g, /[x+]/); split(abs, b, /\+/); print f[1], b[2], b[3], g[1], g[2]; exit}'
}
has_tray_icon() { [ -n "$(tray_icon "$@")" ]; }

# A popup menu of the program: "id x y width height".
program_menu() { program_windows | awk '$6 == "tollmere" && NF == 6 {print $1, $2, $3, $4, $5}' | head -n1; }
has_menu() { [ -n "$(program_menu)" ]; }

screenshot() { import -window root "$ARTIFACTS/$1" 2>/dev/null || true; }

# start_bus NAME session|system DIRECTORY [COMMAND...]: a bus of the test's own, listening in
# DIRECTORY, run as COMMAND if given (setpriv for a test user); its address is in $WORK/NAME.
# It starts no services on demand: those would outlive it, and nobody would wait for them.
start_bus() {
    local name=$1 type=$2 dir=$3
    shift 3
    cat >"$WORK/$name.conf" <<EOF
<busconfig>
  <type>$type</type>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    chmod 644 "$WORK/$name.conf"
    "$@" dbus-daemon --config-file="$WORK/$name.conf" --nofork --print-address=5 \
        5>"$WORK/$name" 2>"$WORK/$name.log" &
    E2E_PIDS+=($!)
    wait_for 20 "the bus $name" test -s "$WORK/$name"
}

# start_session_bus [COMMAND...]: the test's session bus, as start_bus starts it.
start_session_bus() {
    start_bus session-bus session "$XDG_RUNTIME_DIR" "$@"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$WORK/session-bus")
}

# The sound server the tests play on: E2E_SOUND_SERVER is pulseaudio (the default) or pipewire,
# with pipewire-pulse serving the pulse API at the same socket.
E2E_SOUND_SERVER=${E2E_SOUND_SERVER:-pulseaudio}
SOUND_STARTS=0

# A sound server of our own, with a null sink "capture" whose monitor records what is played, as
# the default sink. Modules to load beside it may be given, one an argument. It runs in $WORK/run,
# the runtime directory, unless SOUND_RUN names one of its own for it (beside a test user's
# session); it runs as the command in SOUND_AS, if set (setpriv for a test user). Any local client
# may use it. Its main process is SOUND_SERVER, all of its processes SOUND_PIDS.
start_sound_server() {
    local run=${SOUND_RUN:-$WORK/run} home
    home=$run/sound-home
    export PULSE_SERVER="unix:$run/pulse/native"
    mkdir -p "$run" "$home"
    chmod 700 "$run"
    SOUND_STARTS=$((SOUND_STARTS + 1))
    SOUND_LOG=$WORK/$([ "$E2E_SOUND_SERVER" = pipewire ] && echo pipewire || echo pulse).log
    ((SOUND_STARTS == 1)) || SOUND_LOG=${SOUND_LOG%.log}-$SOUND_STARTS.log
    touch "$SOUND_LOG"
    [ -z "${SOUND_AS:-}" ] || chown "$E2E_USER:" "$run" "$home" "$SOUND_LOG"
    local before=${#E2E_PIDS[@]} module
    case $E2E_SOUND_SERVER in
    pulseaudio) start_pulseaudio "$run" "$home" "$@" ;;
    pipewire) start_pipewire "$run" "$home" ;;
    *) fail "no sound server called $E2E_SOUND_SERVER" ;;
    esac
    SOUND_PIDS=("${E2E_PIDS[@]:before}")
    wait_for 20 "the sound server" sound_server_up
    local name
    name=$(pactl info | sed -n 's/^Server Name: //p')
    echo "sound server: $name"
    case $E2E_SOUND_SERVER:$name in
    pipewire:*PipeWire* | pulseaudio:pulseaudio) ;;
    *) fail "the sound server is $name, not $E2E_SOUND_SERVER" ;;
    esac
    if [ "$E2E_SOUND_SERVER" = pipewire ]; then
        for module in "$@"; do pactl load-module $module >/dev/null; done
    fi
    add_sink capture
    pactl set-default-sink capture
    wait_for 20 "the capture sink as the default" default_sink_is capture
}

start_pulseaudio() {
    local run=$1 home=$2
    shift 2
    XDG_RUNTIME_DIR=$run HOME=$home ${SOUND_AS:-} pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --disallow-exit -L "module-native-protocol-unix auth-anonymous=1" \
        "${@/#/-L}" --log-target=file:"$SOUND_LOG" &
    SOUND_SERVER=$!
    E2E_PIDS+=($SOUND_SERVER)
}

# PipeWire as a desktop runs it: the server, its session manager, and pipewire-pulse at the pulse
# socket, in one runtime directory, with a session bus of their own (WirePlumber will not run
# without one), no system bus, and none of the machine's sound, camera or Bluetooth devices.
# WirePlumber 0.4 reads Lua, 0.5 its own format.
start_pipewire() {
    local run=$1 home=$2 config=$2/.config/wireplumber
    if wireplumber --version | grep -q 'Linked with libwireplumber 0\.4'; then
        mkdir -p "$config/main.lua.d" "$config/bluetooth.lua.d"
        printf '%s.enabled = false\n' alsa_monitor v4l2_monitor libcamera_monitor \
            >"$config/main.lua.d/51-no-devices.lua"
        echo 'bluez_monitor.enabled = false' >"$config/bluetooth.lua.d/51-no-devices.lua"
    else
        mkdir -p "$config/wireplumber.conf.d"
        cat >"$config/wireplumber.conf.d/no-devices.conf" <<EOF
wireplumber.profiles = {
  main = {
    hardware.audio = disabled
    hardware.bluetooth = disabled
    hardware.video-capture = disabled
    monitor.alsa = disabled
    monitor.alsa-midi = disabled
    monitor.bluez = disabled
    monitor.bluez.seat-monitoring = disabled
    monitor.v4l2 = disabled
    monitor.libcamera = disabled
  }
}
EOF
    fi
    [ -z "${SOUND_AS:-}" ] || chown -R "$E2E_USER:" "$home"
    start_bus sound-bus-$SOUND_STARTS session "$run" ${SOUND_AS:-}
    local as=(env XDG_RUNTIME_DIR="$run" HOME="$home" XDG_CONFIG_HOME="$home/.config"
        XDG_STATE_HOME="$home/.local/state" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/no-system-bus"
        DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/sound-bus-$SOUND_STARTS")" ${SOUND_AS:-})
    "${as[@]}" pipewire >>"$SOUND_LOG" 2>&1 &
    E2E_PIDS+=($!)
    wait_for 20 "PipeWire" test -S "$run/pipewire-0"
    "${as[@]}" wireplumber >>"$SOUND_LOG" 2>&1 &
    E2E_PIDS+=($!)
    "${as[@]}" pipewire-pulse >>"$SOUND_LOG" 2>&1 &
    SOUND_SERVER=$!
    E2E_PIDS+=($SOUND_SERVER)
}

# add_sink NAME: a null sink, whose monitor records what is played on it. Without rewinds the
# monitor's timeline keeps the spacing of what was played; PipeWire does not rewind.
add_sink() {
    case $E2E_SOUND_SERVER in
    pulseaudio) pactl load-module module-null-sink sink_name="$1" norewinds=1 >/dev/null ;;
    pipewire) pactl load-module module-null-sink sink_name="$1" >/dev/null ;;
    esac
    wait_for 20 "the sink $1" sink_exists "$1"
}

# add_microphone NAME: a source that is no sink's monitor, such as a call records from.
add_microphone() {
    case $E2E_SOUND_SERVER in
    pulseaudio) pactl load-module module-null-source source_name="$1" >/dev/null ;;
    pipewire)
        pactl load-module module-null-sink sink_name="$1" media.class=Audio/Source/Virtual \
            channel_map=mono >/dev/null
        ;;
    esac
    wait_for 20 "the source $1" source_exists "$1"
}
sink_exists() { pactl list short sinks | awk '{print $2}' | grep -qxF "$1"; }
source_exists() { pactl list short sources | awk '{print $2}' | grep -qxF "$1"; }
default_sink_is() { [ "$(pactl get-default-sink 2>/dev/null)" = "$1" ]; }

sound_server_up() {
    local pid
    for pid in "${SOUND_PIDS[@]}"; do
        kill -0 "$pid" 2>/dev/null || fail "the sound server ended"
    done
    pactl info >/dev/null 2>&1 || return 1
    # The session manager links the streams and keeps the default sink: until it runs, nothing
    # plays.
    [ "$E2E_SOUND_SERVER" != pipewire ] || pactl list clients 2>/dev/null | grep -q WirePlumber
}

stop_sound_server() { end_processes "${SOUND_PIDS[@]}"; }

stop_capture() {
    kill -INT "$CAPTURE"
    wait_for 10 "the recording to end" ended "$CAPTURE"
    wait "$CAPTURE" 2>/dev/null || true
}

# Records what the sound server plays into FILE, from the sink SINK (capture if not given).
start_capture() {
    parecord --device="${2:-capture}.monitor" --latency-msec=20 --file-format=wav --rate=44100 --channels=2 "$1" &
    CAPTURE=$!
    E2E_PIDS+=($CAPTURE)
    wait_for 20 "the recording of ${2:-capture}" recording "$CAPTURE"
}
# recording PID: the process records from the sound server.
recording() {
    kill -0 "$1" 2>/dev/null || fail "the recording ended"
    pactl list source-outputs 2>/dev/null | grep -qF "application.process.id = \"$1\""
}

# The sound process a program has started, if it runs: one that has ended waits for the program
# to look in before it is reaped, and is not counted.
sound_process_of() {
    local p
    for p in $(pgrep -P "$1" -x tollmere-sound); do
        ended "$p" || echo "$p"
    done
}
# How many of SDL's, the sound servers' and ALSA's libraries a process has mapped.
audio_libraries_mapped() { grep -cE '/lib(SDL2|pulse|pipewire|asound)' /proc/"$1"/maps || true; }

# zone_ahead SECONDS HH:MM:SS: sets MOMENT to the whole second SECONDS from now (on the epoch) and
# ZONE to a POSIX time zone whose local time is HH:MM:SS then, so that a program on the real
# clock comes to a chime's moment there. A POSIX zone counts its offset west of Greenwich.
zone_ahead() {
    local h m s west
    IFS=: read -r h m s <<<"$2"
    MOMENT=$(($(date +%s) + $1))
    local offset=$((((10#$h * 3600 + 10#$m * 60 + 10#$s) - MOMENT % 86400 + 86400) % 86400))
    ((offset <= 43200)) || offset=$((offset - 86400))
    west=$((-offset))
    printf -v ZONE '<TST>%s%d:%02d:%02d' "$( ((west < 0)) && echo - || echo +)" \
        $((${west#-} / 3600)) $((${west#-} / 60 % 60)) $((${west#-} % 60))
}

# start_clockrec FILE.wav READS.txt [SINK]: records what the sink (capture if not given) plays,
# with when each read arrived (clockrec), so that onsets --reads places it on the wall clock.
start_clockrec() {
    "$CLOCKREC" "${3:-capture}.monitor" "$1" "$2" 2>>"$WORK/clockrec.log" &
    CAPTURE=$!
    E2E_PIDS+=($CAPTURE)
    wait_for 20 "the recording of ${3:-capture}" recording "$CAPTURE"
}
