# A private desktop for tests and the demonstration: an X server (Xvfb) and a PulseAudio
# server with a virtual microphone, in a folder of their own, stopped by process id.
# shellcheck shell=bash
#
#   desktop_start DIR   starts both and exports DISPLAY, PULSE_SERVER (and XAUTHORITY unset)
#   desktop_stop        stops everything desktop_start (and desktop_track) started
#   desktop_track PID   adds a process to what desktop_stop stops
#   desktop_sound_server_stop [kill] / desktop_sound_server_start
#                       stop the sound server (killed at once with "kill") and start it again
#                       as before; also from a test's shell, through VANTU_TEST_DESKTOP_DIR
#
# The sound server has two null sinks: "vmic", whose monitor feeds the default source
# "vmic_input" (what is played into vmic is what the microphone hears), and "speakers", the
# default sink.

VANTU_DESKTOP_PIDS=()
VANTU_DESKTOP_DIR=""

desktop_track() { VANTU_DESKTOP_PIDS+=("$1"); }

desktop_start() {
    VANTU_DESKTOP_DIR="$1"
    mkdir -p "$VANTU_DESKTOP_DIR/run"
    chmod 700 "$VANTU_DESKTOP_DIR/run"

    # Xvfb picks a free display itself and writes its number to the pipe.
    local fifo="$VANTU_DESKTOP_DIR/displayfd"
    rm -f "$fifo"; mkfifo "$fifo"
    # -noreset: the server would otherwise reset whenever its last client leaves, between two
    # tests, and a test connecting at that moment finds no display.
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset +extension XInputExtension \
        3>"$fifo" >"$VANTU_DESKTOP_DIR/xvfb.log" 2>&1 &
    desktop_track $!
    local display
    if ! read -r -t 20 display <"$fifo"; then
        echo "test desktop: Xvfb did not start (see $VANTU_DESKTOP_DIR/xvfb.log)" >&2
        return 1
    fi
    rm -f "$fifo"
    export DISPLAY=":$display"
    unset XAUTHORITY WAYLAND_DISPLAY
    export VANTU_TEST_DESKTOP_DIR="$VANTU_DESKTOP_DIR"

    desktop_sound_server_start || return 1
}

# The sound server alone, stopped and started again on the same socket with the same sinks and
# microphone (for tests of a sound server that goes away and comes back). Usable from another
# shell of the same desktop through VANTU_TEST_DESKTOP_DIR. The server's process id is kept in
# its folder, so whoever starts it last, desktop_stop stops it.
desktop_sound_server_start() {
    local dir="${VANTU_DESKTOP_DIR:-${VANTU_TEST_DESKTOP_DIR:?no test desktop}}"
    local sock="$dir/run/pulse.sock"
    rm -f "$sock"
    # A bus address that leads nowhere: no D-Bus daemon gets auto-launched and left behind.
    # setsid: the server outlives a helper shell that starts it.
    HOME="$dir" XDG_RUNTIME_DIR="$dir/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/no-session-bus" \
    setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
        -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
        -L "module-null-sink sink_name=vmic sink_properties=device.description=VirtualMicrophone" \
        -L "module-null-sink sink_name=speakers sink_properties=device.description=Speakers" \
        >>"$dir/pulseaudio.log" 2>&1 </dev/null &
    echo $! >"$dir/pulseaudio.pid"
    disown $! 2>/dev/null # stopped by its process id, not as a job of this shell
    export PULSE_SERVER="unix:$sock"
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        echo "test desktop: PulseAudio did not start (see $dir/pulseaudio.log)" >&2
        return 1
    fi
    # Qt Multimedia lists no monitor sources as microphones: a plain source over the monitor.
    pactl load-module module-remap-source master=vmic.monitor source_name=vmic_input \
        source_properties=device.description=VirtualMicrophoneInput >/dev/null
    pactl set-default-source vmic_input
    pactl set-default-sink speakers
}

# Stops the sound server (SIGKILL with "kill", as a crash; else SIGTERM) and waits until it is gone.
desktop_sound_server_stop() {
    local dir="${VANTU_DESKTOP_DIR:-${VANTU_TEST_DESKTOP_DIR:?no test desktop}}"
    local pid
    pid="$(cat "$dir/pulseaudio.pid" 2>/dev/null)" || return 0
    [ -n "$pid" ] || return 0
    if [ "${1:-}" = kill ]; then kill -9 "$pid" 2>/dev/null; else kill "$pid" 2>/dev/null; fi
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$dir/pulseaudio.pid" "$dir/run/pulse.sock"
}

desktop_stop() {
    local pid
    for pid in "${VANTU_DESKTOP_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${VANTU_DESKTOP_PIDS[@]}"; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    VANTU_DESKTOP_PIDS=()
    [ -n "$VANTU_DESKTOP_DIR" ] && desktop_sound_server_stop
}

# Plays a WAV file into the virtual microphone and waits for it to end.
desktop_speak_file() { paplay --device=vmic "$1"; }
