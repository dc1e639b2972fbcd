# Shared by the end-to-end tests: servers they start, conditions they wait for, and a clean-up
# that ends (and waits for) every process they started.
set -euo pipefail

E2E_PIDS=()
WORK=$(mktemp -d)
ARTIFACTS=${ARTIFACTS:-$WORK/artifacts}
mkdir -p "$ARTIFACTS"

cleanup() {
    local pid
    for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${E2E_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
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
    wait_for 20 "the tray" sh -c 'xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"'
}

# stop_program [WHAT]: SIGTERM to the program, which must end with status 0, as "Stop Program"
# ends it.
stop_program() {
    local status=0
    kill -TERM "$PROGRAM"
    wait "$PROGRAM" || status=$?
    [ "$status" = 0 ] || fail "${1:-the program} ended with status $status"
}

# Starts the program in the current directory; its pid is in PROGRAM.
start_program() {
    "$TOLLMERE" "$@" >"$WORK/program.log" 2>&1 &
    PROGRAM=$!
    E2E_PIDS+=($PROGRAM)
}

# start_at TIME: starts the program in the current directory with its wall clock alone (not the
# monotonic one, which its timers run on) starting at TIME on 2026-12-14; its pid is in PROGRAM.
# It runs as the command in PROGRAM_AS, if set (setpriv for a test user).
start_at() {
    ${PROGRAM_AS:-} env LD_PRELOAD="$(dpkg -L libfaketime | grep '/libfaketimeMT.so.1$')" \
        FAKETIME="@2026-12-14 $1" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        "$TOLLMERE" >"$WORK/program.log" 2>&1 &
    PROGRAM=$!
    E2E_PIDS+=($PROGRAM)
}
# heard FILE [LEVEL]: a chime's onset is in the recording, as loud as LEVEL (see onsets.cpp).
heard() { [ "$("$ONSETS" "$@" 2>/dev/null | wc -l)" -ge 1 ]; }
# The sound process has held a chime back, and said why.
held() { grep -q "chime held" "$WORK/program.log"; }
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

# A sound server of our own, with a null sink whose monitor records what is played.
# Modules to load beside it may be given, one an argument. It runs in $WORK/run, which becomes the
# runtime directory, unless SOUND_RUN names one of its own for it (beside a test user's session);
# it runs as the command in SOUND_AS, if set (setpriv for a test user). Any local client may use it.
start_sound_server() {
    local run=${SOUND_RUN:-$WORK/run} home=$WORK/home
    if [ -n "${SOUND_RUN:-}" ]; then
        home=$run/home
    else
        export XDG_RUNTIME_DIR="$run" HOME="$home"
    fi
    export PULSE_SERVER="unix:$run/pulse/native"
    mkdir -p "$run" "$home"
    chmod 700 "$run"
    # Without rewinds the monitor's timeline keeps the spacing of what was played.
    if [ -n "${SOUND_AS:-}" ]; then
        touch "$WORK/pulse.log"
        chown "$E2E_USER:" "$run" "$home" "$WORK/pulse.log"
    fi
    XDG_RUNTIME_DIR=$run HOME=$home ${SOUND_AS:-} pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        --disallow-exit -L "module-native-protocol-unix auth-anonymous=1" \
        -L "module-null-sink sink_name=capture norewinds=1" \
        "${@/#/-L}" \
        --log-target=file:"$WORK/pulse.log" &
    SOUND_SERVER=$!
    E2E_PIDS+=($SOUND_SERVER)
    wait_for 20 "the sound server" sound_server_up
    pactl set-default-sink capture
}

sound_server_up() {
    kill -0 "$SOUND_SERVER" 2>/dev/null || fail "the sound server ended"
    pactl info >/dev/null 2>&1
}

stop_sound_server() {
    kill "$SOUND_SERVER"
    wait "$SOUND_SERVER" 2>/dev/null || true
}

stop_capture() {
    kill -INT "$CAPTURE"
    wait "$CAPTURE" 2>/dev/null || true
}

# Records what the sound server plays into FILE, from the sink SINK (capture if not given).
start_capture() {
    parecord --device="${2:-capture}.monitor" --file-format=wav --rate=44100 --channels=1 "$1" &
    CAPTURE=$!
    E2E_PIDS+=($CAPTURE)
}

# The sound process a program has started, if it runs.
sound_process_of() { pgrep -P "$1" -x tollmere-sound || true; }
# A process that has ended, or only waits to be reaped: the sandbox does not reap orphans.
ended() { [ ! -e /proc/"$1" ] || [ "$(awk '{print $3}' /proc/"$1"/stat 2>/dev/null)" = Z ]; }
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
}
