#!/usr/bin/env bash
# The sound server absent when vantu dictate starts, and killed during a dictation: the app
# stays up, says the microphone failed (absent) or delivers what it heard (killed), and once the
# server is back the next dictation lands in a text window of another process.
# Usage: sound_server_loss_e2e.sh PATH/TO/vantu-dictate
# Runs inside the test desktop when DISPLAY and PULSE_SERVER are set, else in one of its own.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin e2e-sound-server "$app"
# Whatever happens, the desktop's sound server runs again for the tests after this one.
trap 'scenario_stop; pactl info >/dev/null 2>&1 || desktop_sound_server_start >/dev/null 2>&1; desktop_stop; rm -rf "$work"' EXIT
dir="$work/run"
mkdir -p "$dir"

alive() { scenario_app_alive || fail "vantu dictate exited ($1; see $SCENARIO_APP_LOG)"; }
logged_start_failure() { grep -q "VoiceCaptureEngine: failed to start engine" "$SCENARIO_APP_LOG"; }
history_has() { [ "$(scenario_history_count)" -ge "$1" ]; }
typed_holds_newest() { scenario_read_history && scenario_read_typed && [[ "$SCENARIO_TYPED" == *"$SCENARIO_HISTORY_TEXT"* ]]; }
toggle() { scenario_focus_textpad || fail "the text window lost the focus"; scenario_double_tap; }

# A toggle that starts a recording; the result card of the dictation before, while it shows,
# takes a first toggle to be dismissed.
start_recording() {
    toggle
    scenario_poll 5 scenario_app_records && return 0
    toggle
    scenario_poll "$SCENARIO_LISTEN_TIMEOUT" scenario_app_records
}

# One dictation that must deliver: toggle, speak, toggle; the newest entry is the nth and was typed.
dictate() {
    local n="$1" phrase="$2"
    start_recording || fail "dictation $n: the microphone did not open"
    scenario_speak "$phrase" "$dir" "" || fail "$SCENARIO_FAILURE"
    toggle
    scenario_poll "$SCENARIO_HISTORY_TIMEOUT" history_has "$n" || { alive "dictation $n"; fail "dictation $n: no history entry"; }
    scenario_poll "$SCENARIO_PASTE_TIMEOUT" typed_holds_newest \
        || fail "dictation $n: the text window holds \"$SCENARIO_TYPED\", the newest entry is \"$SCENARIO_HISTORY_TEXT\""
    echo "    dictation $n delivered \"$SCENARIO_HISTORY_TEXT\""
}

echo "1. the sound server is absent when the app starts: a dictation says the microphone failed"
desktop_sound_server_stop
scenario_prepare_home "$dir"
scenario_start_app "$app" "$dir" || fail "$SCENARIO_FAILURE"
scenario_start_textpad "$textpad" "$dir" || fail "$SCENARIO_FAILURE"
toggle
scenario_poll 15 logged_start_failure || { alive "start without a server"; fail "no start failure was reported"; }
alive "start without a server"
toggle # on the message: the next dictation, which fails again while the server is away

echo "2. the server starts: the next dictation is typed"
desktop_sound_server_start || fail "the sound server did not start again"
dictate 1 "i would like some coffee"

echo "3. the server is killed during a dictation: what was heard is still delivered"
start_recording || fail "the microphone did not open"
scenario_speak "hello world this is a dictation test" "$dir" "" || fail "$SCENARIO_FAILURE"
desktop_sound_server_stop kill
toggle # the loss has ended the recording already: ignored while processing, else a new dictation
scenario_poll "$SCENARIO_HISTORY_TIMEOUT" history_has 2 || { alive "server killed while recording"; fail "nothing was delivered after the server was killed"; }
alive "server killed while recording"
scenario_poll "$SCENARIO_PASTE_TIMEOUT" typed_holds_newest || fail "what was heard before the kill was not typed"
echo "    delivered \"$SCENARIO_HISTORY_TEXT\""

echo "4. the server comes back: the next dictation is typed"
desktop_sound_server_start || fail "the sound server did not start again"
dictate 3 "please send the report today"

scenario_stop
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$SCENARIO_APP_LOG"; then
    fail "the app reported a sanitizer error"
fi
echo "PASS: no crash; the failure was reported, what was heard was delivered, and dictation worked again each time the server came back"
