#!/usr/bin/env bash
# The earlier clipboard outlives vantu dictate when a clipboard manager runs: the desktop's own
# manager (xfsettingsd of Xfce, which owns CLIPBOARD_MANAGER) is given the content at quit, so no
# keeper of ours is started. A dictation, then SIGTERM as soon as the transcript is pasted, while
# the app still holds it on the clipboard: the app gives the earlier clipboard back at once, and
# the earlier plain text and HTML must still be readable after it has gone.
# Usage: clipboard_manager_e2e.sh PATH/TO/vantu-dictate
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin clipboard-manager "$app"
command -v xfsettingsd >/dev/null || fail "xfsettingsd (Debian package xfce4-settings) is not installed"

# The manager with a session bus of its own (its settings come from xfconfd over the bus).
manager_home="$work/manager-home"
mkdir -p "$manager_home/run" && chmod 700 "$manager_home/run"
dbus-daemon --session --fork --print-address=1 --print-pid=1 \
    --address="unix:path=$manager_home/run/bus" >"$work/bus.txt" || fail "no session bus for the manager"
scenario_track "$(sed -n 2p "$work/bus.txt")"
HOME="$manager_home" XDG_RUNTIME_DIR="$manager_home/run" DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus.txt")" \
    xfsettingsd --no-daemon --disable-wm-check >"$work/xfsettingsd.log" 2>&1 &
scenario_track $!
manager_runs() { scenario_selection_owned CLIPBOARD_MANAGER; }
scenario_poll 20 manager_runs || fail "xfsettingsd did not take CLIPBOARD_MANAGER (see $work/xfsettingsd.log)"
echo "a clipboard manager runs (xfsettingsd)"

clipboard="Earlier clipboard, kept by the manager: 7 × 6"
export SCENARIO_CLIPBOARD_HTML="<ul><li>Earlier clipboard</li><li>kept by the manager</li></ul>"
export SCENARIO_BEFORE_RESTORE=1
scenario_dictate "$work/run" "$app" "$textpad" "i would like some coffee" "$clipboard" || fail "$SCENARIO_FAILURE"

scenario_quit_app || fail "$SCENARIO_FAILURE"
[ "$SCENARIO_APP_STATUS" = 0 ] || fail "vantu dictate ended with status $SCENARIO_APP_STATUS on SIGTERM"
[ "$SCENARIO_CLIPBOARD_AFTER_QUIT" = "$clipboard" ] \
    || fail "after the quit the clipboard holds \"$SCENARIO_CLIPBOARD_AFTER_QUIT\" instead of \"$clipboard\""
[ "$SCENARIO_HTML_AFTER_QUIT" = "$SCENARIO_CLIPBOARD_HTML" ] \
    || fail "after the quit the clipboard's HTML is \"$SCENARIO_HTML_AFTER_QUIT\" instead of \"$SCENARIO_CLIPBOARD_HTML\""
[ -z "$(scenario_keeper_pids "$app")" ] || fail "a clipboard keeper was started although a clipboard manager runs"

scenario_stop
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$SCENARIO_APP_LOG"; then
    fail "the app reported a sanitizer error"
fi
echo "PASS: with a clipboard manager the earlier clipboard (text and HTML) outlived the app"
