# One dictation with vantu dictate, driven from outside as a user would drive it: the end-to-end
# test and the run command's demonstration both use this, so they exercise the same steps.
# shellcheck shell=bash disable=SC2034  # the SCENARIO_ results are read by the callers
#
# Needs a desktop with a virtual microphone (scripts/lib/test-desktop.sh: DISPLAY, PULSE_SERVER,
# the default source hears what is played into the null sink "vmic") and these programs: xdotool,
# xclip, espeak-ng, paplay, pactl, import (ImageMagick), python3, ps; trayer optionally.
#
#   scenario_dictate WORKDIR APP TEXTPAD PHRASE CLIPBOARD_TEXT [SCREENSHOT]
#       (with SCENARIO_TRAY_HOST=1 it first starts a system tray, trayer, when installed; with
#       SCENARIO_CLIPBOARD_HTML set, the text window itself owns the earlier clipboard, as the
#       plain text CLIPBOARD_TEXT and this HTML, and both must come back; with
#       SCENARIO_BEFORE_RESTORE=1 it returns as soon as the text window has the transcript, while
#       the app has yet to give the earlier clipboard back)
#       runs the whole dictation; returns non-zero when a step fails, with the reason on stderr
#       and in SCENARIO_FAILURE.
#       Afterwards (also after a failure, as far as it got):
#         SCENARIO_TYPED             what the text window holds
#         SCENARIO_HISTORY_TEXT      the newest history entry's text
#         SCENARIO_CLIPBOARD_BEFORE  what the clipboard held before the dictation
#         SCENARIO_CLIPBOARD_AFTER   what it holds after the paste and the restore delay
#         SCENARIO_CLIPBOARD_CHECKED 1 once the clipboard was read after the paste
#         SCENARIO_HTML_AFTER        the HTML it holds then (with SCENARIO_CLIPBOARD_HTML)
#         SCENARIO_SCREENSHOT        the screenshot taken while listening (empty when none)
#         SCENARIO_APP_LOG           the application's standard output and error
#         SCENARIO_HISTORY_FILE      the history file in the temporary data folder
#   scenario_dictate_into_xterm WORKDIR PHRASE SELECTION_TEXT
#       after scenario_dictate, with the app still running: a second dictation, into xterm
#       running `cat > file`, with PRIMARY owned by another program; sets SCENARIO_XTERM_TYPED
#       (what cat received), SCENARIO_HISTORY_TEXT, SCENARIO_CLIPBOARD_AFTER and
#       SCENARIO_PRIMARY_AFTER (what PRIMARY holds after the restore delay)
#       SCENARIO_TRIGGER, the name of a function run in place of the double-tap that starts and
#       stops the recording (the toggle command, say).
#       Optional hooks, names of functions called with WORKDIR: SCENARIO_AFTER_HOME once the
#       temporary HOME is laid out (before the app starts), SCENARIO_BEFORE_STOP after the
#       speech and before the double-tap that stops the recording. A hook that fails fails
#       the scenario.
#   scenario_quit_app  sends the app SIGTERM, waits for its end and reads the clipboard:
#                      SCENARIO_APP_STATUS, SCENARIO_CLIPBOARD_AFTER_QUIT, SCENARIO_HTML_AFTER_QUIT
#   scenario_keeper_pids APP   prints the clipboard keepers running from APP's folder
#   scenario_stop      stops every process the scenario started (and their children), by id;
#                      SCENARIO_STOPPED_PIDS lists them afterwards
#   scenario_find_textpad APP   prints the text window program built next to APP
#
# Everything the application sees of the user is a temporary HOME with its own XDG folders
# under WORKDIR; the application is the real one, with no test switches.

SCENARIO_PIDS=()
SCENARIO_STOPPED_PIDS=()
SCENARIO_APP_PID=""
SCENARIO_HOME=""
SCENARIO_ENV=()
SCENARIO_TYPED=""
SCENARIO_HISTORY_TEXT=""
SCENARIO_CLIPBOARD_BEFORE=""
SCENARIO_CLIPBOARD_AFTER=""
SCENARIO_CLIPBOARD_CHECKED=0
SCENARIO_HTML_AFTER=""
SCENARIO_APP_STATUS=""
SCENARIO_CLIPBOARD_AFTER_QUIT=""
SCENARIO_HTML_AFTER_QUIT=""
SCENARIO_SCREENSHOT=""
SCENARIO_APP_LOG=""
SCENARIO_HISTORY_FILE=""
SCENARIO_TEXTPAD_OUT=""
SCENARIO_TEXTPAD_WINDOW=""
SCENARIO_FAILURE=""
SCENARIO_XTERM_OUT=""
SCENARIO_XTERM_WINDOW=""
SCENARIO_XTERM_TYPED=""
SCENARIO_PRIMARY_BEFORE=""
SCENARIO_PRIMARY_AFTER=""

# How long a step may take before it counts as failed (seconds).
SCENARIO_APP_WINDOW_TIMEOUT=${SCENARIO_APP_WINDOW_TIMEOUT:-20}
SCENARIO_LISTEN_TIMEOUT=${SCENARIO_LISTEN_TIMEOUT:-15}
SCENARIO_HISTORY_TIMEOUT=${SCENARIO_HISTORY_TIMEOUT:-60}
SCENARIO_PASTE_TIMEOUT=${SCENARIO_PASTE_TIMEOUT:-15}
SCENARIO_RESTORE_TIMEOUT=${SCENARIO_RESTORE_TIMEOUT:-10}

scenario_log() { printf '    %s\n' "$*" >&2; }
# Keeps the reason in SCENARIO_FAILURE for the caller's summary.
scenario_fail() { SCENARIO_FAILURE="$*"; printf 'dictation scenario: %s\n' "$*" >&2; return 1; }

scenario_python() {
    if [ -x /usr/bin/python3 ]; then /usr/bin/python3 "$@"; else python3 "$@"; fi
}

# scenario_poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds or time is up.
scenario_poll() {
    local limit="$1"; shift
    local deadline=$(( $(date +%s%N) + limit * 1000000000 ))
    while :; do
        "$@" && return 0
        [ "$(date +%s%N)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

scenario_track() { SCENARIO_PIDS+=("$1"); }

scenario_app_alive() { [ -n "$SCENARIO_APP_PID" ] && kill -0 "$SCENARIO_APP_PID" 2>/dev/null; }

# The process and all its descendants, parents first.
scenario_process_tree() {
    local pid="$1" child
    kill -0 "$pid" 2>/dev/null || return 0
    echo "$pid"
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
        scenario_process_tree "$child"
    done
}

scenario_stop() {
    local pid all=()
    for pid in "${SCENARIO_PIDS[@]}"; do
        mapfile -t -O "${#all[@]}" all < <(scenario_process_tree "$pid")
    done
    for pid in "${all[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${all[@]}"; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    for pid in "${SCENARIO_PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    SCENARIO_STOPPED_PIDS=("${all[@]}")
    SCENARIO_PIDS=()
    SCENARIO_APP_PID=""
}

scenario_find_textpad() {
    local app="$1" dir candidate
    dir="$(cd "$(dirname "$app")" && pwd)"
    # The app lands in <build>/src; the text window program in <build>/tools/textpad, or next to
    # the test programs in <build>/tests when the tests are built.
    for candidate in "$dir/../tools/textpad/vantu-test-textpad" "$dir/../tests/vantu-test-textpad"; do
        if [ -x "$candidate" ]; then (cd "$(dirname "$candidate")" && echo "$PWD/vantu-test-textpad"); return 0; fi
    done
    candidate="$(find "$dir/.." -maxdepth 4 -type f -name vantu-test-textpad -perm -u+x 2>/dev/null | head -n 1)"
    [ -n "$candidate" ] && { echo "$candidate"; return 0; }
    return 1
}

# A temporary HOME with its own XDG folders; the runtime folder is private, as a login gives it.
scenario_prepare_home() {
    local dir="$1"
    SCENARIO_HOME="$dir/home"
    mkdir -p "$SCENARIO_HOME/.config" "$SCENARIO_HOME/.local/share" "$SCENARIO_HOME/.cache" "$dir/runtime"
    chmod 700 "$SCENARIO_HOME" "$dir/runtime"
    # No session bus of the user's (and no auto-launched one): the bus address names a socket
    # nobody listens on.
    SCENARIO_ENV=(
        HOME="$SCENARIO_HOME"
        XDG_CONFIG_HOME="$SCENARIO_HOME/.config"
        XDG_DATA_HOME="$SCENARIO_HOME/.local/share"
        XDG_CACHE_HOME="$SCENARIO_HOME/.cache"
        XDG_RUNTIME_DIR="$dir/runtime"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/no-session-bus"
        QT_QPA_PLATFORM=xcb
    )
    SCENARIO_HISTORY_FILE="$SCENARIO_HOME/.local/share/vantu dictate/history.json"
}

# scenario_selection_owned NAME: whether some client owns the X selection NAME (a tray owns
# _NET_SYSTEM_TRAY_S0, a compositing manager _NET_WM_CM_S0, a clipboard manager CLIPBOARD_MANAGER).
scenario_selection_owned() {
    scenario_python - "$1" <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = x.XOpenDisplay(None)
sys.exit(0 if display and x.XGetSelectionOwner(display, x.XInternAtom(display, sys.argv[1].encode(), 0)) else 1)
EOF
}

# The tray is ready once it owns the system tray selection of the screen; an app that starts
# before that finds no tray.
scenario_tray_host_ready() { scenario_selection_owned _NET_SYSTEM_TRAY_S0; }

# A system tray (XEmbed) at the top of the screen, as desktops have one, so the status icon shows
# the session state; without trayer the app simply has no status item.
scenario_start_tray_host() {
    local dir="$1"
    command -v trayer >/dev/null 2>&1 || { scenario_log "no tray host (trayer is not installed)"; return 0; }
    env -u WAYLAND_DISPLAY -u SESSION_MANAGER "${SCENARIO_ENV[@]}" \
        trayer --edge top --align right --widthtype request --height 40 --iconspacing 4 \
        --transparent true --alpha 0 --tint 0x404040 >"$dir/trayer.log" 2>&1 &
    scenario_track $!
    if scenario_poll 10 scenario_tray_host_ready; then
        scenario_log "a system tray is shown at the top right"
    else
        scenario_log "the system tray did not appear (see $dir/trayer.log)"
    fi
}

scenario_app_has_window() {
    [ -n "$(xdotool search --onlyvisible --pid "$SCENARIO_APP_PID" 2>/dev/null | head -n 1)" ]
}

scenario_start_app() {
    local app="$1" dir="$2"
    SCENARIO_APP_LOG="$dir/app.log"
    env -u WAYLAND_DISPLAY -u SESSION_MANAGER "${SCENARIO_ENV[@]}" "$app" >"$SCENARIO_APP_LOG" 2>&1 &
    SCENARIO_APP_PID=$!
    scenario_track "$SCENARIO_APP_PID"
    # At launch the app opens its first-run window; once it is shown the trigger monitor runs
    # (it is started before). A window that never comes is not an error in itself.
    if scenario_poll "$SCENARIO_APP_WINDOW_TIMEOUT" scenario_app_has_window; then
        scenario_log "vantu dictate is running (pid $SCENARIO_APP_PID) and shows its window"
    else
        scenario_app_alive || scenario_fail "vantu dictate exited at start-up (see $SCENARIO_APP_LOG)" || return 1
        scenario_log "vantu dictate is running (pid $SCENARIO_APP_PID); it showed no window within ${SCENARIO_APP_WINDOW_TIMEOUT} s"
    fi
}

scenario_clipboard_text() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }

scenario_clipboard_is() { [ "$(scenario_clipboard_text; echo x)" = "$1"x ]; }

scenario_clipboard_html() { timeout 5 xclip -o -selection clipboard -t text/html 2>/dev/null; }

# Puts text on the clipboard from a process that stays its owner (as a user's editor would) until
# another program takes the clipboard over.
scenario_own_clipboard() {
    local text="$1" dir="$2"
    printf '%s' "$text" >"$dir/clipboard-before.txt"
    xclip -selection clipboard -quiet -i "$dir/clipboard-before.txt" >"$dir/xclip.log" 2>&1 &
    scenario_track $!
    scenario_poll 5 scenario_clipboard_is "$text" || scenario_fail "xclip did not take the clipboard" || return 1
    SCENARIO_CLIPBOARD_BEFORE="$text"
}

scenario_textpad_window() {
    SCENARIO_TEXTPAD_WINDOW="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)"
    [ -n "$SCENARIO_TEXTPAD_WINDOW" ]
}

scenario_textpad_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$SCENARIO_TEXTPAD_WINDOW" ]; }

scenario_focus_textpad() {
    scenario_textpad_focused && return 0
    xdotool windowfocus "$SCENARIO_TEXTPAD_WINDOW" 2>/dev/null
    scenario_poll 5 scenario_textpad_focused
}

# scenario_start_textpad TEXTPAD DIR [CLIPBOARD_TEXT HTML]: with the last two the window also owns
# the clipboard, with that plain text and that HTML.
scenario_start_textpad() {
    local textpad="$1" dir="$2" title="vantu dictate demo text window" offers=()
    SCENARIO_TEXTPAD_OUT="$dir/textpad.txt"
    if [ $# -ge 4 ]; then
        printf '%s' "$3" >"$dir/clipboard-before.txt"
        printf '%s' "$4" >"$dir/clipboard-before.html"
        offers=(--clipboard "text/plain=$dir/clipboard-before.txt" --clipboard "text/html=$dir/clipboard-before.html")
    fi
    env -u WAYLAND_DISPLAY -u SESSION_MANAGER "${SCENARIO_ENV[@]}" \
        "$textpad" --output "$SCENARIO_TEXTPAD_OUT" --title "$title" "${offers[@]}" >"$dir/textpad.log" 2>&1 &
    local pid=$!
    scenario_track "$pid"
    scenario_poll 20 scenario_textpad_window "$title" || scenario_fail "the text window did not appear (see $dir/textpad.log)" || return 1
    scenario_focus_textpad || scenario_fail "the text window could not be focused" || return 1
    scenario_log "a text window of another program (pid $pid) has the keyboard focus"
}

# A double-tap of the left Control key through XTest, well inside the 0.35 s window.
scenario_double_tap() {
    xdotool keydown Control_L; sleep 0.05; xdotool keyup Control_L
    sleep 0.1
    xdotool keydown Control_L; sleep 0.05; xdotool keyup Control_L
}

# The app records: PulseAudio lists a recording stream of its process.
scenario_app_records() {
    pactl list source-outputs 2>/dev/null | grep -q "application.process.id = \"$SCENARIO_APP_PID\""
}

scenario_screenshot() {
    local file="$1"
    mkdir -p "$(dirname "$file")"
    if import -window root "$file" 2>/dev/null; then SCENARIO_SCREENSHOT="$file"; fi
}

# Speaks the phrase into the virtual microphone; the screenshot is taken while it plays, when the
# app shows the listening state (status icon, widget).
scenario_speak() {
    local phrase="$1" dir="$2" screenshot="$3"
    # SCENARIO_VOICE=flite: flite's clear "rms" voice in place of espeak-ng's.
    if [ "${SCENARIO_VOICE:-espeak-ng}" = flite ]; then
        flite -voice rms -t "$phrase" -o "$dir/phrase.wav" || scenario_fail "flite could not speak" || return 1
    else
        espeak-ng -v en-us -s 150 -w "$dir/phrase.wav" "$phrase" || scenario_fail "espeak-ng could not speak" || return 1
    fi
    paplay --device=vmic "$dir/phrase.wav" &
    local player=$!
    scenario_track "$player"
    sleep 0.6
    [ -n "$screenshot" ] && scenario_screenshot "$screenshot"
    wait "$player" || scenario_fail "paplay could not play into the virtual microphone" || return 1
    # What was played last is still in the sound server's buffers for a moment.
    sleep 0.5
}

scenario_read_history() {
    [ -s "$SCENARIO_HISTORY_FILE" ] || return 1
    # The x keeps trailing line breaks from being dropped by the command substitution.
    SCENARIO_HISTORY_TEXT="$(PYTHONIOENCODING=utf-8 scenario_python - "$SCENARIO_HISTORY_FILE" <<'EOF'
import json, sys
entries = json.load(open(sys.argv[1], encoding="utf-8"))
sys.stdout.write((entries[0]["text"] if entries else "") + "x")
EOF
)" || return 1
    SCENARIO_HISTORY_TEXT="${SCENARIO_HISTORY_TEXT%x}"
    [ -n "$SCENARIO_HISTORY_TEXT" ]
}

scenario_history_or_exit() { scenario_read_history || ! scenario_app_alive; }

scenario_read_typed() {
    [ -f "$SCENARIO_TEXTPAD_OUT" ] || return 1
    SCENARIO_TYPED="$(cat "$SCENARIO_TEXTPAD_OUT"; echo x)"
    SCENARIO_TYPED="${SCENARIO_TYPED%x}"
}

scenario_typed_is_history() { scenario_read_typed && [ "$SCENARIO_TYPED" = "$SCENARIO_HISTORY_TEXT" ]; }

scenario_clipboard_restored() {
    SCENARIO_CLIPBOARD_CHECKED=1
    SCENARIO_CLIPBOARD_AFTER="$(scenario_clipboard_text; echo x)"
    SCENARIO_CLIPBOARD_AFTER="${SCENARIO_CLIPBOARD_AFTER%x}"
    [ "$SCENARIO_CLIPBOARD_AFTER" = "$SCENARIO_CLIPBOARD_BEFORE" ] || return 1
    [ -z "${SCENARIO_CLIPBOARD_HTML:-}" ] && return 0
    SCENARIO_HTML_AFTER="$(scenario_clipboard_html; echo x)"
    SCENARIO_HTML_AFTER="${SCENARIO_HTML_AFTER%x}"
    [ "$SCENARIO_HTML_AFTER" = "$SCENARIO_CLIPBOARD_HTML" ]
}

scenario_app_gone() { ! scenario_app_alive; }

scenario_quit_app() {
    SCENARIO_APP_STATUS="" SCENARIO_CLIPBOARD_AFTER_QUIT="" SCENARIO_HTML_AFTER_QUIT=""
    scenario_app_alive || scenario_fail "vantu dictate is not running" || return 1
    kill -TERM "$SCENARIO_APP_PID"
    scenario_poll 20 scenario_app_gone || scenario_fail "vantu dictate did not quit within 20 s of SIGTERM" || return 1
    wait "$SCENARIO_APP_PID" 2>/dev/null
    SCENARIO_APP_STATUS=$?
    scenario_log "vantu dictate quit on SIGTERM (status $SCENARIO_APP_STATUS)"
    SCENARIO_CLIPBOARD_AFTER_QUIT="$(scenario_clipboard_text; echo x)"
    SCENARIO_CLIPBOARD_AFTER_QUIT="${SCENARIO_CLIPBOARD_AFTER_QUIT%x}"
    SCENARIO_HTML_AFTER_QUIT="$(scenario_clipboard_html; echo x)"
    SCENARIO_HTML_AFTER_QUIT="${SCENARIO_HTML_AFTER_QUIT%x}"
}

scenario_keeper_pids() {
    local keeper pid
    keeper="$(cd "$(dirname "$1")" && pwd)/vantu-clipboard-keeper"
    for pid in $(ps -eo pid= 2>/dev/null); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$keeper" ] && echo "$pid"
    done
}

scenario_dictate() {
    local dir="$1" app="$2" textpad="$3" phrase="$4" clipboard="$5" screenshot="${6:-}"
    mkdir -p "$dir"
    SCENARIO_TYPED="" SCENARIO_HISTORY_TEXT="" SCENARIO_CLIPBOARD_AFTER="" SCENARIO_SCREENSHOT="" SCENARIO_FAILURE=""
    SCENARIO_CLIPBOARD_CHECKED=0

    scenario_prepare_home "$dir"
    if [ -n "${SCENARIO_AFTER_HOME:-}" ]; then
        "$SCENARIO_AFTER_HOME" "$dir" || scenario_fail "preparing the home failed" || return 1
    fi
    [ "${SCENARIO_TRAY_HOST:-0}" = 1 ] && scenario_start_tray_host "$dir"
    scenario_start_app "$app" "$dir" || return 1
    if [ -n "${SCENARIO_CLIPBOARD_HTML:-}" ]; then
        scenario_start_textpad "$textpad" "$dir" "$clipboard" "$SCENARIO_CLIPBOARD_HTML" || return 1
        scenario_poll 5 scenario_clipboard_is "$clipboard" || scenario_fail "the text window did not take the clipboard" || return 1
        SCENARIO_CLIPBOARD_BEFORE="$clipboard"
        scenario_log "the clipboard holds \"$clipboard\" and HTML (owned by the text window)"
    else
        scenario_own_clipboard "$clipboard" "$dir" || return 1
        scenario_log "the clipboard holds \"$clipboard\" (owned by xclip)"
        scenario_start_textpad "$textpad" "$dir" || return 1
    fi

    scenario_focus_textpad || scenario_fail "the text window lost the focus" || return 1
    scenario_log "${SCENARIO_TRIGGER:-double-tap Control}"
    "${SCENARIO_TRIGGER:-scenario_double_tap}" || scenario_fail "${SCENARIO_TRIGGER} failed" || return 1
    scenario_poll "$SCENARIO_LISTEN_TIMEOUT" scenario_app_records \
        || scenario_fail "vantu dictate did not open the microphone within ${SCENARIO_LISTEN_TIMEOUT} s after the double-tap" || return 1
    scenario_log "listening: the microphone is open"

    scenario_log "speaking into the virtual microphone: \"$phrase\""
    scenario_speak "$phrase" "$dir" "$screenshot" || return 1
    if [ -n "${SCENARIO_BEFORE_STOP:-}" ]; then
        "$SCENARIO_BEFORE_STOP" "$dir" || scenario_fail "the step before the stop failed" || return 1
    fi

    scenario_log "${SCENARIO_TRIGGER:-double-tap Control}"
    "${SCENARIO_TRIGGER:-scenario_double_tap}" || scenario_fail "${SCENARIO_TRIGGER} failed" || return 1
    scenario_poll "$SCENARIO_HISTORY_TIMEOUT" scenario_history_or_exit
    scenario_app_alive || scenario_fail "vantu dictate exited while processing (see $SCENARIO_APP_LOG)" || return 1
    scenario_read_history || scenario_fail "no history entry within ${SCENARIO_HISTORY_TIMEOUT} s ($SCENARIO_HISTORY_FILE)" || return 1
    scenario_log "transcript in the history: \"$SCENARIO_HISTORY_TEXT\""

    scenario_poll "$SCENARIO_PASTE_TIMEOUT" scenario_typed_is_history \
        || scenario_fail "the text window did not receive the transcript (it holds \"$SCENARIO_TYPED\")" || return 1
    scenario_log "the text window received it"
    [ "${SCENARIO_BEFORE_RESTORE:-0}" = 1 ] && return 0

    # The app gives the earlier clipboard back 1.5 s after the paste.
    sleep 1.7
    scenario_poll "$SCENARIO_RESTORE_TIMEOUT" scenario_clipboard_restored \
        || scenario_fail "the earlier clipboard did not come back (it holds \"$SCENARIO_CLIPBOARD_AFTER\")" || return 1
    scenario_log "the earlier clipboard is back"
    # Nothing more arrived in the text window since (no second paste, no stray keys).
    scenario_typed_is_history \
        || scenario_fail "the text window changed after the paste (it holds \"$SCENARIO_TYPED\")" || return 1
}

scenario_history_count() {
    [ -s "$SCENARIO_HISTORY_FILE" ] || { echo 0; return 0; }
    scenario_python -c 'import json, sys; print(len(json.load(open(sys.argv[1], encoding="utf-8"))))' "$SCENARIO_HISTORY_FILE"
}

scenario_history_grew() { [ "$(scenario_history_count)" -gt "$1" ] || ! scenario_app_alive; }

scenario_primary_text() { timeout 5 xclip -o -selection primary 2>/dev/null; }
scenario_primary_is() { [ "$(scenario_primary_text; echo x)" = "$1"x ]; }

scenario_xterm_window() {
    SCENARIO_XTERM_WINDOW="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)"
    [ -n "$SCENARIO_XTERM_WINDOW" ]
}
scenario_xterm_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$SCENARIO_XTERM_WINDOW" ]; }

scenario_read_xterm() {
    [ -f "$SCENARIO_XTERM_OUT" ] || return 1
    SCENARIO_XTERM_TYPED="$(cat "$SCENARIO_XTERM_OUT"; echo x)"
    SCENARIO_XTERM_TYPED="${SCENARIO_XTERM_TYPED%x}"
}
scenario_xterm_is_history() { scenario_read_xterm && [ "$SCENARIO_XTERM_TYPED" = "$SCENARIO_HISTORY_TEXT" ]; }

scenario_primary_restored() {
    SCENARIO_PRIMARY_AFTER="$(scenario_primary_text; echo x)"
    SCENARIO_PRIMARY_AFTER="${SCENARIO_PRIMARY_AFTER%x}"
    [ "$SCENARIO_PRIMARY_AFTER" = "$SCENARIO_PRIMARY_BEFORE" ]
}

# xterm pastes PRIMARY with Shift+Insert (its Control+V is "literal next"), so the app puts the
# transcript there too and gives PRIMARY back along with the clipboard.
scenario_dictate_into_xterm() {
    local dir="$1" phrase="$2" selection="$3" title="vantu dictate demo terminal" entries
    command -v xterm >/dev/null 2>&1 || scenario_fail "xterm is not installed" || return 1
    SCENARIO_XTERM_OUT="$dir/xterm.txt" SCENARIO_XTERM_TYPED="" SCENARIO_PRIMARY_AFTER=""
    # cat hands on each character as it comes, without waiting for a line.
    LC_ALL=C.UTF-8 xterm -u8 -title "$title" -e sh -c 'stty -icanon -echo && exec cat > "$0"' "$SCENARIO_XTERM_OUT" \
        >"$dir/xterm.log" 2>&1 &
    scenario_track $!
    scenario_poll 20 scenario_xterm_window "$title" || scenario_fail "xterm did not appear (see $dir/xterm.log)" || return 1
    scenario_poll 10 test -f "$SCENARIO_XTERM_OUT" || scenario_fail "cat did not start inside xterm" || return 1
    xdotool windowfocus "$SCENARIO_XTERM_WINDOW" 2>/dev/null
    scenario_poll 5 scenario_xterm_focused || scenario_fail "xterm could not be focused" || return 1
    scenario_log "xterm (cat > file inside) has the keyboard focus"

    printf '%s' "$selection" >"$dir/primary-before.txt"
    xclip -selection primary -quiet -i "$dir/primary-before.txt" >"$dir/xclip-primary.log" 2>&1 &
    scenario_track $!
    scenario_poll 5 scenario_primary_is "$selection" || scenario_fail "xclip did not take PRIMARY" || return 1
    SCENARIO_PRIMARY_BEFORE="$selection"
    scenario_log "PRIMARY holds \"$selection\" (owned by xclip)"

    entries="$(scenario_history_count)"
    scenario_log "double-tap Control"
    scenario_double_tap
    scenario_poll "$SCENARIO_LISTEN_TIMEOUT" scenario_app_records \
        || scenario_fail "vantu dictate did not open the microphone within ${SCENARIO_LISTEN_TIMEOUT} s after the double-tap" || return 1
    scenario_log "speaking into the virtual microphone: \"$phrase\""
    scenario_speak "$phrase" "$dir" "" || return 1
    scenario_log "double-tap Control"
    local stop_ns=$(date +%s%N)
    scenario_double_tap
    scenario_poll "$SCENARIO_HISTORY_TIMEOUT" scenario_history_grew "$entries"
    scenario_app_alive || scenario_fail "vantu dictate exited while processing (see $SCENARIO_APP_LOG)" || return 1
    scenario_read_history || scenario_fail "no new history entry within ${SCENARIO_HISTORY_TIMEOUT} s" || return 1
    scenario_log "transcript in the history: \"$SCENARIO_HISTORY_TEXT\""

    scenario_poll "$SCENARIO_PASTE_TIMEOUT" scenario_xterm_is_history \
        || scenario_fail "xterm did not receive the transcript (cat got \"$SCENARIO_XTERM_TYPED\")" || return 1
    # Measured as the Wayland end-to-end test does, for the figure side by side.
    echo "stop to text in xterm (X11): $(( ($(date +%s%N) - stop_ns) / 1000000 )) ms"
    scenario_log "xterm received it"

    sleep 1.7
    scenario_poll "$SCENARIO_RESTORE_TIMEOUT" scenario_clipboard_restored \
        || scenario_fail "the earlier clipboard did not come back (it holds \"$SCENARIO_CLIPBOARD_AFTER\")" || return 1
    scenario_poll "$SCENARIO_RESTORE_TIMEOUT" scenario_primary_restored \
        || scenario_fail "PRIMARY did not come back (it holds \"$SCENARIO_PRIMARY_AFTER\")" || return 1
    scenario_log "the earlier clipboard and PRIMARY are back"
    scenario_xterm_is_history || scenario_fail "xterm got more after the paste (cat got \"$SCENARIO_XTERM_TYPED\")" || return 1
}

# The start shared by the end-to-end test scripts: a work folder that goes when the script
# ends, the test command's desktop (or one of its own when there is none), a `fail` that
# prints the application's output, and the text window program. Sets `work` and `textpad`.
#   scenario_test_begin NAME APP
scenario_test_begin() {
    local name="$1" app="$2"
    work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-$name-XXXXXX")"
    trap 'scenario_stop; desktop_stop; rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
    if [ -z "${DISPLAY:-}" ] || [ -z "${PULSE_SERVER:-}" ]; then
        desktop_start "$work/desktop" || exit 1
    fi
    textpad="$(scenario_find_textpad "$app")" || fail "vantu-test-textpad is not built next to $app"
}

fail() {
    echo "FAIL: $*"
    if [ -n "$SCENARIO_APP_LOG" ] && [ -f "$SCENARIO_APP_LOG" ]; then
        echo "--- vantu dictate output ---"; cat "$SCENARIO_APP_LOG"; echo "---"
    fi
    exit 1
}
