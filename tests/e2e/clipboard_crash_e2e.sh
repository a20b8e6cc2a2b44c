#!/usr/bin/env bash
# A crash in the middle of a paste does not lose the user's clipboard. A dictation into a text
# window that owns the earlier clipboard (plain text and HTML); as soon as the transcript has
# landed, while the app still holds it on the clipboard, the app is killed with SIGKILL. The
# earlier content waits in the user's runtime folder (0600); the next launch puts it back and
# deletes it. A second crash, followed by a copy the user makes before the relaunch: that copy
# stays, and the kept content is deleted all the same.
# Usage: clipboard_crash_e2e.sh PATH/TO/vantu-dictate
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin clipboard-crash "$app"

kept_file() { printf '%s' "$1/runtime/vantu dictate/clipboard-before-paste"; }

# Kills the app with SIGKILL and waits for its end.
crash_app() {
    kill -KILL "$SCENARIO_APP_PID"
    scenario_poll 20 scenario_app_gone || fail "vantu dictate did not end on SIGKILL"
    wait "$SCENARIO_APP_PID" 2>/dev/null
    echo "vantu dictate was killed (SIGKILL) with the transcript on the clipboard"
}

clipboard="Earlier clipboard, before the crash: 7 × 6"
export SCENARIO_CLIPBOARD_HTML="<p>Earlier <b>clipboard</b>, before the crash</p>"
export SCENARIO_BEFORE_RESTORE=1
scenario_dictate "$work/run" "$app" "$textpad" "i would like some coffee" "$clipboard" || fail "$SCENARIO_FAILURE"
[ -s "$(kept_file "$work/run")" ] || fail "nothing was kept in the runtime folder while the transcript was out"
crash_app
mode="$(stat -c %a "$(kept_file "$work/run")")"
[ "$mode" = 600 ] || fail "the kept clipboard has mode $mode, not 600"

scenario_start_app "$app" "$work/run" || fail "$SCENARIO_FAILURE"
restored() { scenario_clipboard_is "$clipboard" && [ "$(scenario_clipboard_html)" = "$SCENARIO_CLIPBOARD_HTML" ]; }
scenario_poll 20 restored \
    || fail "after the relaunch the clipboard holds \"$(scenario_clipboard_text)\" with HTML \"$(scenario_clipboard_html)\""
echo "the relaunch put the earlier text and HTML back"
scenario_poll 10 test ! -e "$(kept_file "$work/run")" || fail "the kept clipboard was not deleted after it came back"

# Once more; this time the user copies something before the app comes back.
scenario_focus_textpad || fail "the text window lost the focus"
entries="$(scenario_history_count)"
scenario_double_tap
scenario_poll "$SCENARIO_LISTEN_TIMEOUT" scenario_app_records || fail "the second dictation did not start"
scenario_speak "i would like some tea" "$work/run" "" || fail "$SCENARIO_FAILURE"
scenario_double_tap
scenario_poll "$SCENARIO_HISTORY_TIMEOUT" scenario_history_grew "$entries" || fail "no second history entry"
scenario_read_history || fail "the second history entry could not be read"
pasted_twice() { scenario_read_typed && [ "$SCENARIO_TYPED" != "$SCENARIO_HISTORY_TEXT" ] \
    && [ "${SCENARIO_TYPED%"$SCENARIO_HISTORY_TEXT"}" != "$SCENARIO_TYPED" ]; }
scenario_poll "$SCENARIO_PASTE_TIMEOUT" pasted_twice || fail "the second transcript did not land (the window holds \"$SCENARIO_TYPED\")"
[ -s "$(kept_file "$work/run")" ] || fail "nothing was kept for the second dictation"
crash_app
scenario_own_clipboard "Copied after the crash" "$work/run" || fail "$SCENARIO_FAILURE"
scenario_start_app "$app" "$work/run" || fail "$SCENARIO_FAILURE"
scenario_poll 20 test ! -e "$(kept_file "$work/run")" || fail "the kept clipboard was not deleted at the relaunch"
scenario_clipboard_is "Copied after the crash" || fail "the relaunch replaced the newer copy with \"$(scenario_clipboard_text)\""
echo "a copy made after the crash stayed; the kept content was deleted"

scenario_stop
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$SCENARIO_APP_LOG"; then
    fail "the app reported a sanitizer error"
fi
echo "PASS: a crash mid-paste lost neither the earlier clipboard nor a newer copy"
