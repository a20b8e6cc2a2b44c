#!/usr/bin/env bash
# Dictated punctuation and the blank between dictations, on a real desktop with the built-in
# recogniser and a clear voice (flite's rms): "can you send the report comma please question
# mark" must be typed into a text window of another program as "Can you send the report,
# please?", and a second dictation into the same window, with nothing typed in between, must
# follow it after one blank. The second ends with "new paragraph": the third dictation must
# start on that new paragraph, without a blank.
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

# One more dictation into the same window; only the trigger's Control taps come before it.
dictate_again() {
    local spoken="$1" entries
    entries="$(scenario_history_count)"
    scenario_textpad_focused || fail "the text window lost the focus"
    scenario_double_tap
    scenario_poll "$SCENARIO_LISTEN_TIMEOUT" scenario_app_records || fail "the recording of \"$spoken\" did not start"
    scenario_speak "$spoken" "$work/run" "" || fail "$SCENARIO_FAILURE"
    scenario_double_tap
    scenario_poll "$SCENARIO_HISTORY_TIMEOUT" scenario_history_grew "$entries" || fail "no history entry for \"$spoken\""
    scenario_read_history || fail "the history cannot be read"
}
scenario_typed_all() { scenario_read_typed && [ "$SCENARIO_TYPED" = "$expected" ]; }

# The second follows after one blank, and its dictated paragraph end is typed as well (the
# history keeps the text without it).
second_spoken="see you tomorrow period new paragraph"
second_text="See you tomorrow."
dictate_again "$second_spoken"
[ "$SCENARIO_HISTORY_TEXT" = "$second_text" ] \
    || fail "spoken \"$second_spoken\" became \"$SCENARIO_HISTORY_TEXT\", not \"$second_text\" (the history has no blank)"
expected="$first_typed $second_text"$'\n\n'
scenario_poll "$SCENARIO_PASTE_TIMEOUT" scenario_typed_all \
    || fail "the text window holds \"$SCENARIO_TYPED\", not \"$expected\" (the paragraph end is lost)"

# The third starts on the new paragraph, without a blank, whatever words were heard.
third_spoken="see you on monday"
dictate_again "$third_spoken"
expected="$first_typed $second_text"$'\n\n'"$SCENARIO_HISTORY_TEXT"
scenario_poll "$SCENARIO_PASTE_TIMEOUT" scenario_typed_all \
    || fail "the text window holds \"$SCENARIO_TYPED\", not \"$expected\""

scenario_stop
echo "PASS: \"$first_spoken\" typed as \"$first_typed\"; the next dictation followed after one blank and the one after its \"new paragraph\" on the new paragraph: \"$SCENARIO_TYPED\""
