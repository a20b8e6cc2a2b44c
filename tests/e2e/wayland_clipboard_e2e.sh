#!/usr/bin/env bash
# The data-control clipboard's own tests (DataControlPasteboard_desktoptest) inside a real wlroots
# compositor: headless sway, as the test user.
#   wayland_clipboard_e2e.sh APP   (the test program is found in the build's tests folder)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib/test-sway.sh"
app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
# The platform folder's desktop tests are one program; only the data-control ones run here.
tests="$(dirname "$app")/../tests/desktoptest_platform"
[ -x "$tests" ] || { echo "FAIL: $tests is not built"; exit 1; }
command -v wl-copy >/dev/null && command -v wl-paste >/dev/null || { echo "FAIL: wl-clipboard is not installed"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-wayland-clipboard-XXXXXX")"
chmod 755 "$work"
trap 'sway_desktop_stop; rm -rf "$work"' EXIT
sway_desktop_start "$work/desk" || { echo "FAIL: the Wayland desktop did not start"; exit 1; }
# The test program gives itself a private runtime folder, so the socket goes by its full path.
socket=""
for var in "${SWAY_ENV[@]}"; do case "$var" in WAYLAND_DISPLAY=*) socket="$work/desk/run/${var#WAYLAND_DISPLAY=}";; esac; done
sway_run env QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY="$socket" "$tests" --gtest_filter='DataControl*' --gtest_brief=1
status=$?
[ $status -eq 0 ] && echo "PASS: the data-control clipboard in sway" || echo "FAIL: the data-control clipboard tests failed in sway"
exit $status
