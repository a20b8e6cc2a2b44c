#!/usr/bin/env bash
# The result card's copy shortcut: while the card shows a transcript, the desktop's copy chord
# (Control+C) pressed in another program's window puts the card's text on the clipboard; once
# the card is dismissed, the chord leaves the clipboard alone.
# Usage: copy_shortcut_e2e.sh PATH/TO/vantu-dictate
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin copy-e2e "$app"

# The card stays until it is closed ("Don't close"), so the chord is pressed while it shows.
mkdir -p "$work/run/home/.config/vantu dictate"
printf '{"autoCloseDelay": {"integer": 0}}\n' >"$work/run/home/.config/vantu dictate/com.morvane.quillpane.json"

scenario_dictate "$work/run" "$app" "$textpad" "good morning everyone" "Earlier clipboard" \
    || fail "the dictation did not complete"
transcript="$SCENARIO_HISTORY_TEXT"

scenario_focus_textpad || fail "the text window lost the focus"
xdotool key ctrl+c
scenario_poll 5 scenario_clipboard_is "$transcript" \
    || fail "Control+C with the card shown left \"$(scenario_clipboard_text)\" on the clipboard"
echo "    Control+C in the text window copied the card's text"

scenario_own_clipboard "Later clipboard" "$work/run" || fail "xclip did not take the clipboard"
scenario_double_tap
# Apart from the double tap, so the chord's Control is not counted as a tap.
sleep 1
xdotool key ctrl+c
sleep 1
scenario_clipboard_is "Later clipboard" \
    || fail "Control+C after the card was dismissed changed the clipboard to \"$(scenario_clipboard_text)\""
scenario_app_alive || fail "vantu dictate exited"
echo "PASS: the copy chord copies the card's text only while the card is shown"
