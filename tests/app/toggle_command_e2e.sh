#!/usr/bin/env bash
# The toggle command: with no copy running, `vantu-dictate --toggle` exits 1 with its one line;
# with the app running, a second process's --toggle starts a real dictation and the next one
# (from a process without DISPLAY) stops it, and the transcript is typed into the text window. --stop while idle changes nothing.
# Usage: toggle_command_e2e.sh PATH/TO/vantu-dictate
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin toggle-e2e "$app"

# With nothing running: status 1 and one line on standard error.
scenario_prepare_home "$work/run"
out="$(env "${SCENARIO_ENV[@]}" "$app" --toggle 2>"$work/none.err")"
status=$?
[ "$status" -eq 1 ] || fail "--toggle with no copy running exited $status"
[ -z "$out" ] || fail "--toggle with no copy running printed on standard output: $out"
[ "$(wc -l <"$work/none.err")" -eq 1 ] || fail "--toggle with no copy running did not print one line: $(cat "$work/none.err")"
grep -q "not running" "$work/none.err" || fail "the line does not say vantu dictate is not running: $(cat "$work/none.err")"
echo "    --toggle with no copy running: status 1, \"$(cat "$work/none.err")\""

toggles=0
toggle_command() {
    local status unset=()
    # The second one comes from a process without a display, as a compositor's shortcut may run it.
    [ "$toggles" -eq 1 ] && unset=(-u DISPLAY)
    env "${unset[@]}" "${SCENARIO_ENV[@]}" "$app" --toggle >"$work/toggle.out" 2>&1
    status=$?
    toggles=$((toggles + 1))
    [ "$status" -eq 0 ] || { echo "    --toggle exited $status: $(cat "$work/toggle.out")"; return 1; }
    [ -s "$work/toggle.out" ] && { echo "    --toggle printed: $(cat "$work/toggle.out")"; return 1; }
    return 0
}
SCENARIO_TRIGGER=toggle_command scenario_dictate "$work/run" "$app" "$textpad" "good morning everyone" "Earlier clipboard" \
    || fail "the dictation driven by --toggle did not complete: $SCENARIO_FAILURE"
[ "$toggles" -eq 2 ] || fail "the dictation took $toggles toggle commands"
echo "    two --toggle commands from other processes started and stopped the dictation: \"$SCENARIO_HISTORY_TEXT\""

# --stop while idle: accepted, and no recording starts.
env "${SCENARIO_ENV[@]}" "$app" --stop || fail "--stop exited $?"
sleep 1
scenario_app_records && fail "--stop while idle opened the microphone"
scenario_app_alive || fail "vantu dictate exited"
echo "PASS: the toggle command drives the running copy's dictation"
