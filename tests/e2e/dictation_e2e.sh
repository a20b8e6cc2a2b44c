#!/usr/bin/env bash
# One complete dictation on a real desktop: double-tap Control, a phrase spoken into the virtual
# microphone, double-tap again. The transcript must land in a text window of another process,
# be the newest history entry, and the clipboard must afterwards hold what it held before (plain
# text and HTML). Then a second dictation into xterm (`cat > file` inside), which pastes PRIMARY:
# cat must receive the transcript, and the clipboard and PRIMARY must come back. Then the app
# quits on SIGTERM, as at logout: the earlier clipboard and PRIMARY must still be readable,
# served by the app's clipboard keepers (no clipboard manager runs here), and the keepers must
# end once other programs copy and select.
# Usage: dictation_e2e.sh PATH/TO/vantu-dictate
# Runs inside the test desktop when DISPLAY and PULSE_SERVER are set, else in one of its own.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin e2e "$app"

# No result card: the app is idle again right after each paste, so the second dictation's
# double tap starts a recording instead of closing the card of the first.
mkdir -p "$work/run/home/.config/vantu dictate"
printf '{"autoCloseDelay": {"integer": -1}}\n' >"$work/run/home/.config/vantu dictate/com.morvane.quillpane.json"

phrase="i would like some coffee"
clipboard="Earlier clipboard: café 42"
export SCENARIO_CLIPBOARD_HTML="<p>Earlier <b>clipboard</b>: café 42</p>"
scenario_dictate "$work/run" "$app" "$textpad" "$phrase" "$clipboard" || fail "$SCENARIO_FAILURE"

[ -n "$SCENARIO_HISTORY_TEXT" ] || fail "the newest history entry is empty"
[ "$SCENARIO_TYPED" = "$SCENARIO_HISTORY_TEXT" ] \
    || fail "the text window holds \"$SCENARIO_TYPED\", the newest history entry is \"$SCENARIO_HISTORY_TEXT\""
[ "$SCENARIO_CLIPBOARD_AFTER" = "$clipboard" ] \
    || fail "the clipboard holds \"$SCENARIO_CLIPBOARD_AFTER\" instead of \"$clipboard\""
typed="$SCENARIO_TYPED"

selection="Earlier selection: naïve"
scenario_dictate_into_xterm "$work/run" "please open the door" "$selection" || fail "$SCENARIO_FAILURE"
[ "$SCENARIO_XTERM_TYPED" = "$SCENARIO_HISTORY_TEXT" ] \
    || fail "cat in xterm received \"$SCENARIO_XTERM_TYPED\", the newest history entry is \"$SCENARIO_HISTORY_TEXT\""

scenario_quit_app || fail "$SCENARIO_FAILURE"
[ "$SCENARIO_APP_STATUS" = 0 ] || fail "vantu dictate ended with status $SCENARIO_APP_STATUS on SIGTERM"
[ "$SCENARIO_CLIPBOARD_AFTER_QUIT" = "$clipboard" ] \
    || fail "after the quit the clipboard holds \"$SCENARIO_CLIPBOARD_AFTER_QUIT\" instead of \"$clipboard\""
[ "$SCENARIO_HTML_AFTER_QUIT" = "$SCENARIO_CLIPBOARD_HTML" ] \
    || fail "after the quit the clipboard's HTML is \"$SCENARIO_HTML_AFTER_QUIT\" instead of \"$SCENARIO_CLIPBOARD_HTML\""
scenario_primary_is "$selection" || fail "after the quit PRIMARY no longer holds \"$selection\""
keepers="$(scenario_keeper_pids "$app" | tr '\n' ' ')"
[ -n "$keepers" ] || fail "no clipboard keeper serves the clipboard after the quit"
echo "after the quit the clipboard keepers (pids $keepers) serve the earlier clipboard and PRIMARY"

# The user copies and selects something else: the keepers have nothing left to keep and end.
printf 'copied after the quit' >"$work/copied.txt"
xclip -selection clipboard -quiet -i "$work/copied.txt" >/dev/null 2>&1 &
scenario_track $!
xclip -selection primary -quiet -i "$work/copied.txt" >/dev/null 2>&1 &
scenario_track $!
scenario_keeper_gone() { [ -z "$(scenario_keeper_pids "$app")" ]; }
scenario_poll 10 scenario_keeper_gone || fail "a clipboard keeper still runs after other programs copied and selected"
scenario_poll 5 scenario_clipboard_is "copied after the quit" || fail "the newly copied text is not on the clipboard"

# A sanitizer build of the app reports memory and undefined-behaviour faults on its output, leaks
# when it ends (it has ended by now).
scenario_stop
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$SCENARIO_APP_LOG"; then
    fail "the app reported a sanitizer error"
fi
echo "PASS: typed \"$typed\" (spoken: \"$phrase\"), then \"$SCENARIO_XTERM_TYPED\" into xterm; the earlier clipboard and PRIMARY came back and outlived the app"
