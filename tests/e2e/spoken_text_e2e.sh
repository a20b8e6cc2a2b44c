#!/usr/bin/env bash
# Dictated punctuation and the blank between dictations, on a real desktop with the built-in
# recogniser and a clear voice (flite's rms): "can you send the report comma please question
# mark" must be typed into a text window of another program as "Can you send the report,
# please?", and a second dictation into the same window, with nothing typed in between, must
# follow it after one blank.
# Usage: spoken_text_e2e.sh PATH/TO/vantu-dictate
# Runs inside the test desktop when DISPLAY and PULSE_SERVER are set, else in one of its own.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

command -v flite >/dev/null 2>&1 || { echo "FAIL: flite is not installed (scripts/packages-test.txt)"; exit 1; }
scenario_test_begin spoken-text "$app"
export SCENARIO_VOICE=flite

# No result card: the app is idle again right after each paste, so the second double tap
# starts a recording instead of closing the first one's card.
mkdir -p "$work/run/home/.config/vantu dictate"
printf '{"autoCloseDelay": {"integer": -1}}\n' >"$work/run/home/.config/vantu dictate/com.morvane.quillpane.json"

first_spoken="can you send the report comma please question mark"
first_typed="Can you send the report, please?"
scenario_dictate "$work/run" "$app" "$textpad" "$first_spoken" "Earlier clipboard" || fail "$SCENARIO_FAILURE"
[ "$SCENARIO_HISTORY_TEXT" = "$first_typed" ] \
    || fail "spoken \"$first_spoken\" became \"$SCENARIO_HISTORY_TEXT\", not \"$first_typed\""
[ "$SCENARIO_TYPED" = "$first_typed" ] || fail "the text window holds \"$SCENARIO_TYPED\", not \"$first_typed\""
echo "typed \"$SCENARIO_TYPED\" for \"$first_spoken\""

# The second dictation goes to the same window; only the trigger's Control taps come between.
second_spoken="thank you period"
second_text="Thank you."
expected="$first_typed $second_text"
entries="$(scenario_history_count)"
scenario_textpad_focused || fail "the text window lost the focus"
scenario_double_tap
scenario_poll "$SCENARIO_LISTEN_TIMEOUT" scenario_app_records || fail "the second recording did not start"
scenario_speak "$second_spoken" "$work/run" "" || fail "$SCENARIO_FAILURE"
scenario_double_tap
scenario_poll "$SCENARIO_HISTORY_TIMEOUT" scenario_history_grew "$entries" || fail "no second history entry"
scenario_read_history || fail "the history cannot be read"
[ "$SCENARIO_HISTORY_TEXT" = "$second_text" ] \
    || fail "spoken \"$second_spoken\" became \"$SCENARIO_HISTORY_TEXT\", not \"$second_text\" (the history has no blank)"
scenario_typed_all() { scenario_read_typed && [ "$SCENARIO_TYPED" = "$expected" ]; }
scenario_poll "$SCENARIO_PASTE_TIMEOUT" scenario_typed_all \
    || fail "the text window holds \"$SCENARIO_TYPED\", not \"$expected\""

scenario_stop
echo "PASS: \"$first_spoken\" typed as \"$first_typed\"; the next dictation followed after one blank: \"$SCENARIO_TYPED\""
