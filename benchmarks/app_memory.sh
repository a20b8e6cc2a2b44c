#!/usr/bin/env bash
# Resident memory of the real application over dictations with the built-in recogniser, on a
# private desktop (scripts/lib/test-desktop.sh) as the end-to-end test runs it: one complete
# dictation through the scenario, then more in the same running app (double-tap Control, the
# phrase into the virtual microphone, double-tap again, wait for the history to grow). Prints
# the app's VmRSS after the first dictation and after the last.
# Usage: app_memory.sh PATH/TO/vantu-dictate [DICTATIONS, default 100]
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate [DICTATIONS]}"
count="${2:-100}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin memory "$app"
phrase="i would like some coffee"
scenario_dictate "$work/run" "$app" "$textpad" "$phrase" "clipboard before" >/dev/null 2>&1 || fail "$SCENARIO_FAILURE"

resident_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$SCENARIO_APP_PID/status"; }
entries() {
    scenario_python - "$SCENARIO_HISTORY_FILE" <<'PY'
import json, sys
print(len(json.load(open(sys.argv[1], encoding="utf-8"))))
PY
}
history_grew_past() { [ "$(entries)" -gt "$1" ]; }
# A double-tap while the last result card still shows dismisses it; the next one starts.
open_microphone() {
    local attempt
    for attempt in 1 2 3; do
        scenario_double_tap
        scenario_poll 3 scenario_app_records && return 0
    done
    return 1
}

after_first="$(resident_mb)"
echo "after dictation 1: ${after_first} MB"
for ((i = 2; i <= count; i++)); do
    before="$(entries)"
    scenario_focus_textpad || fail "the text window lost the focus"
    open_microphone || fail "dictation $i: the microphone did not open"
    scenario_speak "$phrase" "$work/run" "" || fail "$SCENARIO_FAILURE"
    scenario_double_tap
    scenario_poll 30 history_grew_past "$before" || fail "dictation $i: no new history entry"
    # The paste and the clipboard's return (1.5 s) finish before the next double-tap.
    sleep 2
    if ((i % 10 == 0)); then echo "after dictation $i: $(resident_mb) MB"; fi
done
echo "resident memory: ${after_first} MB after the first dictation, $(resident_mb) MB after ${count}"
