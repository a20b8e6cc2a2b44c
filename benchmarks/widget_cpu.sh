#!/usr/bin/env bash
# The application's CPU while the floating widget animates during a recording, against the
# same recording with the widget off ("showWidgetEnabled" false): each run starts the real app
# on a private desktop, double-taps Control, plays the same speech into the virtual
# microphone and reads the app's CPU time from /proc over the same stretch of listening.
# The recogniser's own work dominates the app's CPU and varies from run to run, so the runs
# alternate (on, off, on, off, ...) and each one is printed.
# Usage: benchmarks/widget_cpu.sh PATH/TO/vantu-dictate [SECONDS] [PAIRS]
set -uo pipefail
app="${1:?usage: $0 PATH/TO/vantu-dictate [SECONDS] [PAIRS]}"
seconds="${2:-12}"
pairs="${3:-2}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-widget-cpu-XXXXXX")"
trap 'scenario_stop; desktop_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
desktop_start "$work/desktop" || exit 1

# Speech for the whole measured stretch (and a little more).
text="The quick brown fox jumps over the lazy dog while the cat watches from the warm window sill."
for _ in 1 2 3 4 5 6; do text="$text $text"; done
espeak-ng -v en-us -s 150 -w "$work/long.wav" "$text" || exit 1
sox "$work/long.wav" "$work/speech.wav" trim 0 "$((seconds + 4))" || exit 1

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
ticks_per_second="$(getconf CLK_TCK)"

measure() {
    local widget="$1" dir="$work/$1"
    scenario_prepare_home "$dir"
    mkdir -p "$SCENARIO_HOME/.config/vantu dictate"
    printf '{"showWidgetEnabled": {"bool": %s}, "soundEnabled": {"bool": false}}\n' "$widget" \
        >"$SCENARIO_HOME/.config/vantu dictate/com.morvane.quillpane.json"
    scenario_start_app "$app" "$dir" >/dev/null 2>&1 || return 1
    sleep 2
    scenario_double_tap
    scenario_poll 15 scenario_app_records || { echo "widget $widget: the app did not start recording" >&2; return 1; }
    paplay --device=vmic "$work/speech.wav" &
    local player=$!
    scenario_track "$player"
    sleep 1.5
    local before after
    before="$(cpu_ticks "$SCENARIO_APP_PID")"
    sleep "$seconds"
    after="$(cpu_ticks "$SCENARIO_APP_PID")"
    scenario_double_tap
    wait "$player" 2>/dev/null
    scenario_stop
    awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" -v w="$widget" \
        'BEGIN { printf "widget %-5s  %6.2f s of CPU in %d s of listening = %5.1f %% of one core\n", (w == "true" ? "on" : "off"), t / hz, s, 100 * t / hz / s }'
}

for _ in $(seq 1 "$pairs"); do
    measure true
    measure false
done
