#!/usr/bin/env bash
# The floating widget of the real application on a desktop with a window manager (openbox,
# EWMH) and two monitors side by side, while a text window of another program has the focus:
# the widget shows on the monitor under the pointer, 40 px below its top and centred; it never
# takes the focus (typing goes on landing in the text window); clicks on it pass through to the
# text window while listening; its result card takes clicks on Copy and Close. First without a
# compositing manager (the window is shaped to its cards), then with one (xcompmgr: the window
# is translucent and whole, and clicks still pass through it); last, its monitor goes away and
# it ends up on the remaining one.
# Usage: widget_panel_e2e.sh PATH/TO/vantu-dictate
# Always on a desktop of its own: the window manager and the monitor layout must not outlast it.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-widget-XXXXXX")"
trap 'scenario_stop; desktop_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
desktop_start "$work/desktop" || exit 1
textpad="$(scenario_find_textpad "$app")" || fail "vantu-test-textpad is not built next to $app"
command -v openbox >/dev/null || fail "openbox is not installed"
command -v xrandr >/dev/null || fail "xrandr is not installed"

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
openbox --sm-disable >"$work/openbox.log" 2>&1 &
desktop_track $!
scenario_poll 20 wm_running || fail "openbox did not start (see $work/openbox.log)"

# Two monitors of 800 x 1000 side by side on the 1600 x 1000 screen (the window manager stays
# connected, so the server keeps them).
xrandr --setmonitor vantu-left 800/211x1000/264+0+0 screen >/dev/null || fail "xrandr --setmonitor failed"
xrandr --setmonitor vantu-right 800/211x1000/264+800+0 none >/dev/null || fail "xrandr --setmonitor failed"
[ "$(xrandr --listmonitors | head -n 1)" = "Monitors: 2" ] || fail "the screen is not split: $(xrandr --listmonitors)"

scenario_prepare_home "$work/run"
# Notices close by themselves after a few seconds; here they stay until closed, so the card's
# buttons are clicked at the test's own pace.
mkdir -p "$SCENARIO_HOME/.config/vantu dictate"
printf '{"autoCloseDelay": {"integer": 0}}\n' >"$SCENARIO_HOME/.config/vantu dictate/com.morvane.quillpane.json"
scenario_start_app "$app" "$work/run" || fail "$SCENARIO_FAILURE"
scenario_start_textpad "$textpad" "$work/run" || fail "$SCENARIO_FAILURE"
# The text window lies under where the widget will show on the right monitor.
xdotool windowsize "$SCENARIO_TEXTPAD_WINDOW" 700 600 windowmove "$SCENARIO_TEXTPAD_WINDOW" 850 0
textpad_moved() {
    eval "$(xdotool getwindowgeometry --shell "$SCENARIO_TEXTPAD_WINDOW")"
    [ "$X" -ge 840 ] && [ "$X" -le 860 ] && [ "$Y" -le 40 ] && [ "$WIDTH" = 700 ]
}
scenario_poll 10 textpad_moved || fail "the text window did not move under the widget's place: $(xdotool getwindowgeometry "$SCENARIO_TEXTPAD_WINDOW")"
scenario_focus_textpad || fail "the text window could not be focused"
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do xdotool type --delay 5 "line$n"; xdotool key Return; done
xdotool type --delay 5 "end"
typed() { cat "$SCENARIO_TEXTPAD_OUT" 2>/dev/null; }
ends_with_end() { [[ "$(typed)" == *end ]]; }
scenario_poll 10 ends_with_end || fail "typing did not reach the text window: \"$(typed)\""

widget_window() { xdotool search --onlyvisible --name '^vantu dictate widget$' 2>/dev/null | head -n 1; }
widget_shown() { [ -n "$(widget_window)" ]; }
widget_gone() { [ -z "$(widget_window)" ]; }
focus_is_textpad() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$SCENARIO_TEXTPAD_WINDOW" ] \
        && [ "$(xdotool getactivewindow 2>/dev/null)" = "$SCENARIO_TEXTPAD_WINDOW" ]
}

echo "    pointer on the right monitor, double-tap Control"
xdotool mousemove 1200 800
scenario_double_tap
scenario_poll "$SCENARIO_LISTEN_TIMEOUT" widget_shown || fail "the widget did not show within ${SCENARIO_LISTEN_TIMEOUT} s"
widget="$(widget_window)"
scenario_poll 10 scenario_app_records || fail "the app is not recording"
sleep 0.5 # the fade-in
eval "$(xdotool getwindowgeometry --shell "$widget")"
echo "    widget window $widget at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$X" = 990 ] && [ "$Y" = 40 ] || fail "the widget is at $X,$Y, not centred 40 below the top of the right monitor (990,40)"
[ "$WIDTH" = 420 ] && [ "$HEIGHT" = 380 ] || fail "the widget is ${WIDTH}x$HEIGHT, not 420x380"

# The states the window manager supports are held for the widget (openbox keeps "sticky" as
# the every-desktop number below and has no _NET_WM_STATE_STICKY).
supported="$(xprop -root _NET_SUPPORTED)"
states_held() {
    local states s
    states="$(xprop -id "$widget" _NET_WM_STATE)"
    for s in _NET_WM_STATE_ABOVE _NET_WM_STATE_STICKY _NET_WM_STATE_SKIP_TASKBAR _NET_WM_STATE_SKIP_PAGER; do
        [[ "$supported" == *"$s,"* || "$supported" == *"$s" ]] || continue
        [[ "$states" == *"$s"* ]] || return 1
    done
}
scenario_poll 5 states_held || fail "the window manager does not hold the overlay states for the widget: $(xprop -id "$widget" _NET_WM_STATE)"
[[ "$(xprop -id "$widget" _NET_WM_DESKTOP)" == *4294967295* ]] || fail "the widget is not on every desktop: $(xprop -id "$widget" _NET_WM_DESKTOP)"
# No compositing manager runs: the window is shaped to what it paints.
xwininfo -id "$widget" -shape | grep -q 'Bounding shape extents:  -geometry 420x380' \
    && fail "without compositing the widget should be shaped to its cards: $(xwininfo -id "$widget" -shape | grep -i bounding)"

focus_is_textpad || fail "the widget took the focus from the text window (focus $(xdotool getwindowfocus), active $(xdotool getactivewindow))"
before="$(typed)"
xdotool type --delay 20 "abc"
ends_abc() { [[ "$(typed)" == "${before}abc" ]]; }
scenario_poll 10 ends_abc || fail "typing while listening did not land in the text window: \"$(typed)\""
echo "    typing while listening lands in the text window"

# A click right on the microphone disc reaches the text window below: its cursor moves into an
# earlier line, so the next key lands there instead of at the end.
xdotool mousemove 1200 108 click 1
sleep 0.3
xdotool type "Q"
q_inside() { local t; t="$(typed)"; [[ "$t" == *Q* ]] && [[ "$t" != *Q ]] && [[ "$t" == *abc ]]; }
scenario_poll 10 q_inside || fail "the click on the listening widget did not reach the text window: \"$(typed)\""
focus_is_textpad || fail "clicking the listening widget moved the focus"
echo "    a click on the listening disc reached the text window"
xdotool mousemove 1200 800

echo "    double-tap Control: nothing was said, so the result card shows a notice"
scenario_double_tap
notice="⚠️ No speech detected. Try again, a little closer to the mic."
# The card (opaque grey 0.14 without compositing) at the top of the widget.
card_pixels() {
    import -window root -crop 288x300+1056+60 +repage "$work/card.ppm" 2>/dev/null || return 1
    scenario_python - "$work/card.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# P6 header: magic, width, height, max value
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pixels = parts[4]
def px(x, y):
    i = 3 * (y * w + x)
    return pixels[i], pixels[i + 1], pixels[i + 2]
card = lambda c: all(abs(v - 36) <= 4 for v in c)
if not card(px(6, 40)):
    sys.exit(1)
# The card's last row, then the buttons' row above the 16 px padding: the copy capsule
# (primary 0.14 over the card) at the right, the close circle (0.12) at the left.
bottom = max(y for y in range(h) if card(px(6, y)))
for y in range(bottom - 16, 40, -1):
    r = px(272 - 8, y)
    if abs(r[0] - 67) <= 6 and r[0] == r[2]:
        print(f"copy_y={60 + y - 10}")
        print(f"close_x={1056 + 16 + 13}")
        print(f"copy_x={1056 + 272 - 20}")
        sys.exit(0)
sys.exit(1)
PY
}
result_card_shown() { card_pixels >"$work/card.txt"; }
scenario_poll 30 result_card_shown || fail "no result card appeared (see $SCENARIO_APP_LOG)"
sleep 0.5 # its content appears after the backdrop
source "$work/card.txt"
focus_is_textpad || fail "the result card took the focus"

echo "    click Copy on the card at $copy_x,$copy_y"
xdotool mousemove "$copy_x" "$copy_y" click 1
scenario_poll 10 scenario_clipboard_is "$notice" || fail "Copy did not put the notice on the clipboard (it holds \"$(scenario_clipboard_text)\")"
focus_is_textpad || fail "clicking Copy moved the focus"
echo "    the card's Copy button took the click: the clipboard holds the notice"

echo "    click Close"
xdotool mousemove "$close_x" "$copy_y" click 1
scenario_poll 10 widget_gone || fail "Close did not hide the widget"
focus_is_textpad || fail "clicking Close moved the focus"
before="$(typed)"
xdotool type --delay 20 "Z"
# The text cursor is where the click through the disc put it: the key lands there.
ends_z() { local t; t="$(typed)"; [ "${#t}" = $(( ${#before} + 1 )) ] && [[ "$t" == *Z* ]] && [[ "$before" != *Z* ]]; }
scenario_poll 10 ends_z || fail "typing after the widget closed did not land in the text window: \"$(typed)\" (focus $(xdotool getwindowfocus getwindowname))"
echo "    the widget closed; the text window kept the keyboard"

compositing_running() { scenario_selection_owned _NET_WM_CM_S0; }
command -v xcompmgr >/dev/null || fail "xcompmgr is not installed"
echo "    with a compositing manager (xcompmgr)"
xcompmgr >"$work/xcompmgr.log" 2>&1 &
desktop_track $!
scenario_poll 10 compositing_running || fail "xcompmgr did not start (see $work/xcompmgr.log)"
sleep 1.5 # the app looks at the compositing manager again at most a second later
xdotool mousemove 1200 800
scenario_double_tap
scenario_poll "$SCENARIO_LISTEN_TIMEOUT" widget_shown || fail "the widget did not show again"
widget="$(widget_window)"
sleep 0.5
xwininfo -id "$widget" | grep -q 'Depth: 32' || fail "the widget is not translucent with a compositing manager: $(xwininfo -id "$widget" | grep Depth)"
shape="$(xwininfo -id "$widget" -shape | grep -i 'window shape')"
[[ "$shape" == *"No window shape defined"* || "$shape" == *"420x380+0+0"* ]] \
    || fail "the widget is shaped although the desktop composites: $shape"
focus_is_textpad || fail "the composited widget took the focus"
# Below the last line of the text window: a click that reaches it puts the cursor at the end.
before="$(typed)"
xdotool mousemove 1100 330 click 1
sleep 0.3
xdotool type "W"
w_at_end() { [[ "$(typed)" == *W ]] && [ "$(typed | tr -cd W | wc -c)" = 1 ]; }
scenario_poll 10 w_at_end || fail "a click on the composited listening widget did not reach the text window: \"$(typed)\""
echo "    composited: translucent and unshaped, and a click on it reached the text window"
# The right monitor goes away while the widget is on it: it ends up on the remaining one.
xrandr --delmonitor vantu-right >/dev/null || fail "xrandr --delmonitor failed"
widget_on_left() { eval "$(xdotool getwindowgeometry --shell "$widget")"; [ "$X" -lt 800 ] && [ "$Y" = 40 ]; }
scenario_poll 10 widget_on_left || fail "the widget stayed off every screen after its monitor went: $(xdotool getwindowgeometry "$widget")"
echo "    its monitor removed, the widget moved to the remaining one"
xdotool mousemove 1200 800
scenario_double_tap # to processing, then the notice
sleep 2
echo "    a double tap on the notice starts the next dictation"
scenario_double_tap
sleep 1.5 # longer than a microphone opened at a first tap stays open unused
scenario_app_records || fail "the double tap on the notice did not start the next dictation"
scenario_double_tap # to processing, then the notice again
sleep 2
eval "$(xdotool getwindowgeometry --shell "$widget")"
xdotool mousemove "$(( X + close_x - 990 ))" "$copy_y" click 1
scenario_poll 20 widget_gone || fail "the widget did not go after the notice was closed"

scenario_stop
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$SCENARIO_APP_LOG"; then
    fail "the app reported a sanitizer error"
fi
echo "PASS"
