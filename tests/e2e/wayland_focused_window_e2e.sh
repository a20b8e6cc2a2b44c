#!/usr/bin/env bash
# The focused window named through the foreign-toplevel protocol
# (ForeignToplevelFocusedWindow_desktoptest) inside a real wlroots compositor: headless sway,
# as the test user, with foot for the windows.
#   wayland_focused_window_e2e.sh APP   (the test program is found in the build's tests folder)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib/test-sway.sh"
app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
tests="$(dirname "$app")/../tests/desktoptest_platform"
[ -x "$tests" ] || { echo "FAIL: $tests is not built"; exit 1; }
for tool in foot swaymsg; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed"; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-wayland-focus-XXXXXX")"
chmod 755 "$work"
trap 'sway_desktop_stop; rm -rf "$work"' EXIT
sway_desktop_start "$work/desk" || { echo "FAIL: the Wayland desktop did not start"; exit 1; }
# The test program gives itself a private runtime folder, so the socket goes by its full path.
socket=""
for var in "${SWAY_ENV[@]}"; do case "$var" in WAYLAND_DISPLAY=*) socket="$work/desk/run/${var#WAYLAND_DISPLAY=}";; esac; done
sway_run env QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY="$socket" "$tests" --gtest_filter='ForeignToplevelFocusedWindow*' --gtest_brief=1
status=$?
[ $status -eq 0 ] && echo "PASS: the focused window in sway" || echo "FAIL: the focused-window tests failed in sway"
exit $status
