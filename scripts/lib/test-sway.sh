# A private Wayland desktop for tests: Debian's sway on its headless backend with XWayland, and
# a PulseAudio server with a virtual microphone, all run as an ordinary test user (sway refuses
# to run as root). Stopped by process id.
# shellcheck shell=bash
#
#   sway_desktop_start DIR   creates (once) the user "vantu-wayland-test", starts PulseAudio, sway
#                            and XWayland; exports SWAY_USER, SWAY_ENV (the environment of a
#                            program in that session), SWAY_X_DISPLAY. Fails with a reason on
#                            stderr, within bounded time, when something cannot start.
#   sway_run COMMAND...      runs COMMAND as the test user inside the session, in the foreground
#   sway_spawn LOG COMMAND...  the same in the background; the process id is in SWAY_SPAWNED
#   sway_desktop_stop        stops everything the session's user runs (sway, its clients, the
#                            wl-copy processes that serve the clipboard), by process id
# As root, a session holds /tmp/vantu-wayland-test.lock from start to stop: other checkouts'
# sessions of the same user wait for it.
#
# The test user owns DIR; whatever a test program writes must be under it.

SWAY_USER="vantu-wayland-test"
SWAY_DIR=""
SWAY_ENV=()
SWAY_X_DISPLAY=""
SWAY_SPAWNED=""
SWAY_PIDS=()
SWAY_START_TIMEOUT=${SWAY_START_TIMEOUT:-30}
SWAY_LOCK_FILE=/tmp/vantu-wayland-test.lock
SWAY_LOCK_WAIT=${SWAY_LOCK_WAIT:-300}
SWAY_LOCK_FD=""

sway_log() { printf '    %s\n' "$*" >&2; }
sway_fail() { printf 'sway desktop: %s\n' "$*" >&2; return 1; }

sway_ensure_user() {
    id "$SWAY_USER" >/dev/null 2>&1 && return 0
    [ "$(id -u)" -eq 0 ] || sway_fail "the test user $SWAY_USER is missing and only root can create it" || return 1
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$SWAY_USER" \
        || sway_fail "useradd could not create $SWAY_USER" || return 1
}

# As the test user when we are root; as ourselves when we already are an ordinary user.
sway_as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid="$SWAY_USER" --regid="$SWAY_USER" --init-groups -- "$@"
    else
        "$@"
    fi
}

sway_run() { sway_as_user env -i "${SWAY_ENV[@]}" "$@"; }

sway_spawn() {
    local log="$1"; shift
    # Started directly (no shell function in between), so the process id is the program's.
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid="$SWAY_USER" --regid="$SWAY_USER" --init-groups -- env -i "${SWAY_ENV[@]}" "$@" >"$log" 2>&1 &
    else
        env -i "${SWAY_ENV[@]}" "$@" >"$log" 2>&1 &
    fi
    SWAY_SPAWNED=$!
    SWAY_PIDS+=("$SWAY_SPAWNED")
}

sway_poll() {
    local limit="$1"; shift
    local deadline=$(( $(date +%s%N) + limit * 1000000000 ))
    while :; do
        "$@" && return 0
        [ "$(date +%s%N)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

sway_alive() { kill -0 "$1" 2>/dev/null; }

sway_desktop_start() {
    SWAY_DIR="$1"
    local tool
    for tool in sway Xwayland pulseaudio pactl setpriv flock; do
        command -v "$tool" >/dev/null 2>&1 || sway_fail "$tool is not installed" || return 1
    done
    # One session of the test user at a time on this machine: the stop ends every process of
    # that user, so another checkout's session would lose its sway in the middle of a test.
    if [ "$(id -u)" -eq 0 ]; then
        exec {SWAY_LOCK_FD}>"$SWAY_LOCK_FILE" || sway_fail "cannot open $SWAY_LOCK_FILE" || return 1
        flock -w "$SWAY_LOCK_WAIT" "$SWAY_LOCK_FD" \
            || sway_fail "another session of $SWAY_USER ran for more than $SWAY_LOCK_WAIT s" || return 1
    fi
    if [ "$(id -u)" -eq 0 ]; then sway_ensure_user || return 1; else SWAY_USER="$(id -un)"; fi
    mkdir -p "$SWAY_DIR/run" "$SWAY_DIR/home/.config" "$SWAY_DIR/home/.local/share" "$SWAY_DIR/home/.cache"
    chmod 755 "$SWAY_DIR"
    chmod 700 "$SWAY_DIR/run" "$SWAY_DIR/home"
    [ "$(id -u)" -eq 0 ] && chown -R "$SWAY_USER:" "$SWAY_DIR"
    cat >"$SWAY_DIR/sway.conf" <<'CONF'
xwayland enable
output HEADLESS-1 resolution 1600x1000
default_border none
focus_on_window_activation focus
CONF

    SWAY_ENV=(
        PATH=/usr/local/bin:/usr/bin:/bin
        HOME="$SWAY_DIR/home"
        XDG_CONFIG_HOME="$SWAY_DIR/home/.config"
        XDG_DATA_HOME="$SWAY_DIR/home/.local/share"
        XDG_CACHE_HOME="$SWAY_DIR/home/.cache"
        XDG_RUNTIME_DIR="$SWAY_DIR/run"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$SWAY_DIR/run/no-session-bus"
        LANG=C.UTF-8
    )

    # The sound server first: the app records from its virtual microphone.
    local sock="$SWAY_DIR/run/pulse.sock"
    sway_spawn "$SWAY_DIR/pulseaudio.log" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes \
        -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
        -L "module-null-sink sink_name=vmic sink_properties=device.description=VirtualMicrophone" \
        -L "module-null-sink sink_name=speakers sink_properties=device.description=Speakers"
    local pulse=$SWAY_SPAWNED
    SWAY_ENV+=(PULSE_SERVER="unix:$sock")
    sway_poll 15 sway_run pactl info >/dev/null 2>&1 \
        || { sway_alive "$pulse" || sway_fail "PulseAudio exited at start-up (see $SWAY_DIR/pulseaudio.log)" || return 1
             sway_fail "PulseAudio did not answer within 15 s (see $SWAY_DIR/pulseaudio.log)"; return 1; }
    sway_run pactl load-module module-remap-source master=vmic.monitor source_name=vmic_input \
        source_properties=device.description=VirtualMicrophoneInput >/dev/null
    sway_run pactl set-default-source vmic_input
    sway_run pactl set-default-sink speakers

    sway_spawn "$SWAY_DIR/sway.log" env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway --config "$SWAY_DIR/sway.conf"
    local sway=$SWAY_SPAWNED
    local socket=""
    sway_socket() { socket="$(cd "$SWAY_DIR/run" && ls wayland-* 2>/dev/null | grep -v lock | head -n 1)"; [ -n "$socket" ] || ! sway_alive "$sway"; }
    sway_poll "$SWAY_START_TIMEOUT" sway_socket || sway_fail "sway made no Wayland socket within $SWAY_START_TIMEOUT s (see $SWAY_DIR/sway.log)" || return 1
    sway_alive "$sway" || sway_fail "sway exited at start-up (see $SWAY_DIR/sway.log)" || return 1
    local ipc
    ipc="$(ls "$SWAY_DIR"/run/sway-ipc.*.sock 2>/dev/null | head -n 1)"
    SWAY_ENV+=(WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" XDG_SESSION_TYPE=wayland)

    # XWayland starts on demand; sway tells its clients the display.
    rm -f "$SWAY_DIR/x-display"
    sway_run swaymsg exec "echo \$DISPLAY > $SWAY_DIR/x-display" >/dev/null \
        || sway_fail "swaymsg could not reach sway (see $SWAY_DIR/sway.log)" || return 1
    sway_poll 10 test -s "$SWAY_DIR/x-display" || sway_fail "sway did not run a command within 10 s" || return 1
    SWAY_X_DISPLAY="$(cat "$SWAY_DIR/x-display")"
    [ -n "$SWAY_X_DISPLAY" ] || sway_fail "sway gave no XWayland display (is the xwayland package installed?)" || return 1
    SWAY_ENV+=(DISPLAY="$SWAY_X_DISPLAY")
    sway_x_ready() { sway_run xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || ! sway_alive "$sway"; }
    sway_poll "$SWAY_START_TIMEOUT" sway_x_ready && sway_alive "$sway" \
        || sway_fail "XWayland ($SWAY_X_DISPLAY) did not start within $SWAY_START_TIMEOUT s (see $SWAY_DIR/sway.log)" || return 1
    sway_log "sway runs headless as $SWAY_USER (Wayland $socket, XWayland $SWAY_X_DISPLAY)"
}

# The processes of the test user: nothing else runs under that user.
sway_user_pids() { ps -u "$SWAY_USER" -o pid= 2>/dev/null; }

sway_desktop_stop() {
    local pid pids
    [ "$SWAY_USER" = "$(id -un)" ] && pids="${SWAY_PIDS[*]}" || pids="$(sway_user_pids)"
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    for pid in "${SWAY_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    SWAY_PIDS=()
    if [ -n "$SWAY_LOCK_FD" ]; then exec {SWAY_LOCK_FD}>&-; SWAY_LOCK_FD=""; fi
}
