#!/usr/bin/env bash
# Speech that begins with the double tap: the phrase starts playing into the virtual microphone
# between the two taps (speech under way when the double tap ends) and, in a second dictation,
# the moment the second tap is released. vantu dictate opens the microphone at the first tap,
# so each transcript holds the phrase's first words. Before, the recording lost them (for a
# phrase under way, everything up to its first pause).
# Usage: speech_onset_e2e.sh PATH/TO/vantu-dictate
# Runs inside the test desktop when DISPLAY and PULSE_SERVER are set, else in one of its own.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin e2e-onset "$app"
dir="$work/run"
mkdir -p "$dir"
scenario_prepare_home "$dir"
# No result card: each dictation ends idle, so the next double tap starts a recording.
mkdir -p "$SCENARIO_HOME/.config/vantu dictate"
printf '{"autoCloseDelay": {"integer": -1}}\n' >"$SCENARIO_HOME/.config/vantu dictate/com.morvane.quillpane.json"
scenario_start_app "$app" "$dir" || fail "$SCENARIO_FAILURE"
scenario_start_textpad "$textpad" "$dir" || fail "$SCENARIO_FAILURE"

phrase="i would like some coffee please and then a piece of cake"
espeak-ng -v en-us+m3 -s 150 -w "$dir/phrase.wav" "$phrase" || fail "espeak-ng could not speak"
tap() { xdotool keydown Control_L; sleep 0.05; xdotool keyup Control_L; }
history_has() { [ "$(scenario_history_count)" -ge "$1" ]; }

# One dictation; $1: where the phrase starts ("between": after the first tap, "release": as
# the second tap is released).
dictate() {
    local n="$1" when="$2" player
    scenario_focus_textpad || fail "the text window lost the focus"
    tap
    if [ "$when" = between ]; then
        paplay --device=vmic "$dir/phrase.wav" & player=$!
        sleep 0.1
        tap
    else
        sleep 0.1
        tap
        paplay --device=vmic "$dir/phrase.wav" & player=$!
    fi
    scenario_track "$player"
    wait "$player" || fail "paplay could not play into the virtual microphone"
    sleep 0.5
    scenario_double_tap
    scenario_poll "$SCENARIO_HISTORY_TIMEOUT" history_has "$n" || fail "dictation $n: no history entry (see $SCENARIO_APP_LOG)"
    scenario_read_history || fail "dictation $n: the history cannot be read"
    echo "    phrase started ($when): \"$SCENARIO_HISTORY_TEXT\""
    # PocketSphinx mishears some of espeak-ng's words; these come out right when the phrase's
    # first second reaches it.
    [[ " $SCENARIO_HISTORY_TEXT " == *" like "* || " $SCENARIO_HISTORY_TEXT " == *" coffee "* ]] \
        || fail "dictation $n lost the phrase's first words: \"$SCENARIO_HISTORY_TEXT\""
    sleep 1
}

echo "1. the phrase is under way when the double tap ends"
dictate 1 between
echo "2. the phrase starts as the second tap is released"
dictate 2 release

scenario_stop
echo "PASS: both transcripts hold the phrase's first words"
