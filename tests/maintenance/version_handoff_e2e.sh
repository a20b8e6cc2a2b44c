#!/usr/bin/env bash
# One running copy, and always the newest: real processes of the application started from
# several install folders with different versions on the test desktop. An older launch yields,
# a newer one takes over and moves the older folder to the Trash, a second launch of the same
# copy shows the running one, the same version elsewhere replaces it, a newer version written
# over the running copy relaunches it, and a folder outside the user's home is never trashed.
# Usage: version_handoff_e2e.sh PATH/TO/vantu-dictate
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

scenario_test_begin handoff "$app"
scenario_prepare_home "$work"
registry="$work/runtime/com.morvane.quillpane"
trash="$SCENARIO_HOME/.local/share/Trash/files"

# Copies started by a relaunch are no children of this script: end whatever is registered too.
stop_registered() {
    local name
    for name in $(ls "$registry" 2>/dev/null); do kill -9 "$name" 2>/dev/null; done
}
trap 'stop_registered; scenario_stop; desktop_stop; rm -rf "$work"' EXIT

# make_copy DIR VERSION: an install folder with the executable and its metadata file.
make_copy() {
    mkdir -p "$1"
    cp "$app" "$1/vantu-dictate"
    printf 'Identifier=com.morvane.quillpane\nVersion=%s\nInstallFolder=true\n' "$2" >"$1/vantu-dictate.info"
}

# start_copy DIR: starts the copy; its process id in LAST_PID.
LAST_PID=""
start_copy() {
    env -u WAYLAND_DISPLAY -u SESSION_MANAGER "${SCENARIO_ENV[@]}" "$1/vantu-dictate" \
        >>"$work/$(basename "$1").log" 2>&1 &
    LAST_PID=$!
    scenario_track "$LAST_PID"
}

registered() { [ -S "$registry/$1" ]; }
ended() { ! kill -0 "$1" 2>/dev/null || ps -o stat= -p "$1" 2>/dev/null | grep -q '^Z'; }
registered_pids() { ls "$registry" 2>/dev/null; }
exe_folder() { dirname "$(readlink "/proc/$1/exe" 2>/dev/null | sed 's/ (deleted)$//')"; }

system_copy="$work/system/vantu-dictate"
old_copy="$SCENARIO_HOME/.local/lib/vantu-dictate"
new_copy="$SCENARIO_HOME/apps/vantu-new"
same_copy="$SCENARIO_HOME/opt/vantu-same"
older_copy="$SCENARIO_HOME/apps/vantu-older"
make_copy "$system_copy" 1.0
make_copy "$old_copy" 1.9
make_copy "$new_copy" 1.10
make_copy "$same_copy" 1.10
make_copy "$older_copy" 1.2

echo "1. a copy outside the home folder (1.0) runs; a newer one (1.9) takes over, the outside folder stays"
start_copy "$system_copy"; system_pid=$LAST_PID
scenario_poll 20 registered "$system_pid" || fail "the first copy did not register"
start_copy "$old_copy"; old_pid=$LAST_PID
scenario_poll 15 ended "$system_pid" || fail "the 1.0 copy was not ended by the 1.9 launch"
scenario_poll 20 registered "$old_pid" || fail "the 1.9 copy did not register"
[ -d "$system_copy" ] || fail "the copy outside the home folder was removed"

echo "2. a newer copy (1.10) from another folder ends the 1.9 one, which goes to the Trash"
start_copy "$new_copy"; new_pid=$LAST_PID
scenario_poll 15 ended "$old_pid" || fail "the 1.9 copy kept running after the 1.10 launch"
scenario_poll 20 registered "$new_pid" || fail "the 1.10 copy did not register"
scenario_poll 15 test -d "$trash/vantu-dictate" || fail "the older folder did not land in the Trash ($trash)"
[ ! -e "$old_copy" ] || fail "the older folder is still in place"
[ -d "$system_copy" ] || fail "the copy outside the home folder was moved after all"

echo "3. launching the same copy again shows the running one and exits 0"
settings_shown() { [ -n "$(xdotool search --onlyvisible --pid "$new_pid" --name '^vantu dictate Settings$' 2>/dev/null)" ]; }
start_copy "$new_copy"; second_pid=$LAST_PID
scenario_poll 15 ended "$second_pid" || fail "the second launch of the same copy did not end"
wait "$second_pid"; status=$?
[ "$status" -eq 0 ] || fail "the second launch ended with status $status instead of 0"
ended "$new_pid" && fail "the running copy ended when the same copy was launched again"
scenario_poll 15 settings_shown || fail "the running copy did not show its Settings window"

echo "4. an older copy (1.2) launched now yields to the running 1.10 and exits 0; nothing is trashed"
start_copy "$older_copy"; older_pid=$LAST_PID
scenario_poll 15 ended "$older_pid" || fail "the older launch did not end"
wait "$older_pid"; status=$?
[ "$status" -eq 0 ] || fail "the older launch ended with status $status instead of 0"
ended "$new_pid" && fail "the running 1.10 copy ended on an older launch"
[ -d "$older_copy" ] || fail "the older launch's own folder was trashed"

echo "5. the same version (1.10) from another folder replaces the running one; neither folder is trashed"
start_copy "$same_copy"; same_pid=$LAST_PID
scenario_poll 15 ended "$new_pid" || fail "the running 1.10 copy kept running"
scenario_poll 20 registered "$same_pid" || fail "the other 1.10 copy did not register"

echo "6. a newer version written over the running copy's metadata relaunches it"
printf 'Identifier=com.morvane.quillpane\nVersion=1.11\nInstallFolder=true\n' >"$same_copy/vantu-dictate.info"
relaunched() {
    local pid
    for pid in $(registered_pids); do
        [ "$pid" != "$same_pid" ] && ! ended "$pid" && [ "$(exe_folder "$pid")" = "$same_copy" ] && return 0
    done
    return 1
}
diagnose() {
    echo "registry: $(ls "$registry" 2>/dev/null | tr '\n' ' ')"
    ps -eo pid,ppid,stat,etime,args | grep -E 'vantu-dictate|kill -0' | grep -v grep
}
scenario_poll 60 ended "$same_pid" || { diagnose; fail "the running copy did not quit for the newer version"; }
scenario_poll 60 relaunched || { diagnose; fail "no copy was started again from $same_copy"; }

# The hand-off of step 5 had its Trash clean-up long before the relaunch.
[ -d "$new_copy" ] && [ -d "$same_copy" ] || fail "a copy of the same version was moved to the Trash"
[ -d "$older_copy" ] || fail "an older copy that nothing leads to was trashed"

echo "PASS: one running copy, the newest; older folders in the Trash, the outside folder kept"
