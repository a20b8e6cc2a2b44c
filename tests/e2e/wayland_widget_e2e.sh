#!/usr/bin/env bash
# The floating widget in a Wayland session on a wlroots compositor (sway, headless, with
# XWayland): started by `vantu-dictate --toggle` from inside the session (the way a sway bindsym
# would run it), the listening widget shows centred 40 px below the top of the output, is no
# tiled or floating window of sway's (it is not in sway's tree), and leaves the keyboard focus
# with the native terminal. A second --toggle ends the recording.
#
#   wayland_widget_e2e.sh APP
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib/test-sway.sh"

app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
for tool in foot xdotool python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed"; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-wayland-widget-XXXXXX")"
chmod 755 "$work"
cleanup() { sway_desktop_stop; [ -n "${VANTU_KEEP_WORK:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() {
    echo "FAIL: $*"
    [ -f "$work/desk/app.log" ] && { echo "--- app.log"; tail -n 15 "$work/desk/app.log"; }
    exit 1
}
step() { printf '    %s\n' "$*"; }

sway_desktop_start "$work/desk" || fail "the Wayland desktop did not start"
desk="$work/desk"
settings_dir="$desk/home/.config/vantu dictate"
mkdir -p "$settings_dir"
printf '{"autoCloseDelay": {"integer": -1}}\n' >"$settings_dir/com.morvane.quillpane.json"
chown -R "$SWAY_USER:" "$desk/home/.config" 2>/dev/null

focused_app_id() {
    sway_run swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        print(node.get("app_id") or "")
        return True
    return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}

sway_spawn "$desk/app.log" "$app"
app_pid=$SWAY_SPAWNED
app_alive() { kill -0 "$app_pid" 2>/dev/null; }
app_has_window() { [ -n "$(sway_run xdotool search --onlyvisible --class "^vantu dictate$" 2>/dev/null | head -n 1)" ] || ! app_alive; }
sway_poll 30 app_has_window && app_alive || fail "vantu dictate showed no window within 30 s"
# Its first window goes; a native terminal takes the focus.
sway_run xdotool search --onlyvisible --class "^vantu dictate$" 2>/dev/null | while read -r w; do sway_run xdotool windowunmap "$w"; done
sway_spawn "$desk/foot.log" foot --title "vantu test terminal" sh -c 'exec cat >/dev/null'
foot_focused() { [ "$(focused_app_id)" = foot ]; }
sway_poll 20 foot_focused || fail "the terminal did not get the focus (focused: $(focused_app_id))"

sway_run "$app" --toggle || fail "--toggle exited $?"
widget=""
widget_shown() { widget="$(sway_run xdotool search --onlyvisible --name '^vantu dictate widget$' 2>/dev/null | head -n 1)"; [ -n "$widget" ]; }
sway_poll 10 widget_shown || fail "the widget did not show within 10 s of --toggle"
geometry() { sway_run xdotool getwindowgeometry --shell "$widget"; }
expected_place() {
    eval "$(geometry)"
    [ "$Y" -eq 40 ] && [ "$X" -eq $(( (1600 - WIDTH) / 2 )) ]
}
sway_poll 5 expected_place || { eval "$(geometry)"; fail "the widget is at $X,$Y (${WIDTH}x$HEIGHT), not centred 40 px below the top"; }
eval "$(geometry)"
step "the listening widget is at $X,$Y (${WIDTH}x$HEIGHT): centred, 40 px below the top of the 1600 px output"
in_tree="$(sway_run swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    names = [node.get("name") or ""]
    return any(n == "vantu dictate widget" for n in names) or any(walk(c) for c in node.get("nodes", []) + node.get("floating_nodes", []))
print("yes" if walk(json.load(sys.stdin)) else "no")')"
[ "$in_tree" = no ] || fail "the widget is a window of sway's tree (tiled or floating)"
step "the widget is no window of sway's layout"
[ "$(focused_app_id)" = foot ] || fail "the widget took the focus (focused: $(focused_app_id))"
step "the terminal keeps the focus"

sway_run "$app" --toggle || fail "the second --toggle exited $?"
widget_gone() { ! widget_shown; }
sway_poll 30 widget_gone || fail "the widget stayed after the second --toggle"
app_alive || fail "vantu dictate exited"
kill -TERM "$app_pid"
app_gone() { ! app_alive; }
sway_poll 20 app_gone || fail "vantu dictate did not quit on SIGTERM"
wait "$app_pid"; status=$?
[ "$status" -eq 0 ] || fail "vantu dictate quit with status $status"
echo "PASS: the widget sits at the top on sway and the toggle command works in the session"
