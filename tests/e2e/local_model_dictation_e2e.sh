#!/usr/bin/env bash
# Dictation with Parakeet selected and the speech service installed (the stand-in uv and model
# packages of the tests): the service's transcript must be typed into another program's text
# window and be the newest history entry. Then once more with the service killed (SIGKILL)
# just before the stop: the app must relaunch it and still deliver the transcript.
# Usage: local_model_dictation_e2e.sh PATH/TO/vantu-dictate
# Binds the service's port 8721: takes the machine-wide lock of that port first.
set -uo pipefail
exec 2>&1
app="${1:?usage: $0 PATH/TO/vantu-dictate}"
root="${VANTU_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
source "$root/scripts/lib/test-desktop.sh"
source "$root/scripts/lib/dictation-scenario.sh"

# flock -o: the lock is held by flock itself, not inherited by what this script starts (a
# detached process that outlived the script would keep it for ever).
if [ "${VANTU_HOLDS_PORT8721_LOCK:-}" != "$PPID" ]; then
    VANTU_HOLDS_PORT8721_LOCK=$$ exec flock -o /tmp/vantu-port8721.lock bash "$0" "$@"
fi

# The services this script's homes started: detached, they outlive the app, so they are ended
# here by id (found by their working folder, the service folder of one of our homes).
service_pids() {
    local p cwd
    for p in /proc/[0-9]*; do
        cwd="$(readlink "$p/cwd" 2>/dev/null)" || continue
        case "$cwd" in "$work"/*"/vantu dictate/asr-service") echo "${p#/proc/}" ;; esac
    done
}
stop_services() {
    local pid pids
    # Again while any is left: one may have been forking while the first pass looked.
    for _ in 1 2 3 4 5; do
        pids="$(service_pids)"
        [ -n "$pids" ] || return 0
        for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
        sleep 0.2
    done
    echo "speech service processes still running: $pids"
}

scenario_test_begin e2e-local "$app"
# The app first: it would relaunch a service ended before it.
trap 'scenario_stop; stop_services; desktop_stop; rm -rf "$work"' EXIT

# What setup leaves behind, done with the stand-in uv: the service files, uv sync, both models
# downloaded; Parakeet selected.
install_service() {
    local home="$SCENARIO_HOME"
    local support="$home/.local/share/vantu dictate"
    local service="$support/asr-service"
    mkdir -p "$home/.local/bin" "$service" "$support/models" "$home/.config/vantu dictate" || return 1
    sed -e "s|@PYTHON@|/usr/bin/python3|" -e "s|@STANDINS@|$root/tests/python/standins|" \
        "$root/tests/support/standin-uv.sh" > "$home/.local/bin/uv" && chmod 755 "$home/.local/bin/uv" || return 1
    cp "$root"/src/speechservice/resources/{main.py,pyproject.toml,download.py} "$service/" || return 1
    (
        cd "$service" || exit 1
        export HOME="$home" HF_HOME="$support/models"
        "$home/.local/bin/uv" sync &&
            "$home/.local/bin/uv" run python download.py parakeet >/dev/null &&
            "$home/.local/bin/uv" run python download.py whisper >/dev/null
    ) || return 1
    printf '{"transcriptionModel": "parakeetLocal", "modelChosenByUser": true}\n' \
        > "$home/.config/vantu dictate/com.morvane.quillpane.json"
    scenario_log "speech service installed with the stand-in uv; Parakeet selected"
}

kill_service() {
    local pids
    pids="$(service_pids)"
    [ -n "$pids" ] || { scenario_log "no service was running to kill"; return 1; }
    scenario_log "killing the speech service (pid $pids) with SIGKILL"
    # shellcheck disable=SC2086
    kill -KILL $pids
}

check_transcript() {
    local label="$1"
    [[ "$SCENARIO_HISTORY_TEXT" =~ ^[Ss]tand-in\ transcript\ of\ [0-9]+\.[0-9]\ seconds\.?$ ]] \
        || fail "$label: the history holds \"$SCENARIO_HISTORY_TEXT\", not the service's transcript"
    [ "$SCENARIO_TYPED" = "$SCENARIO_HISTORY_TEXT" ] \
        || fail "$label: the text window holds \"$SCENARIO_TYPED\", the history \"$SCENARIO_HISTORY_TEXT\""
}

SCENARIO_AFTER_HOME=install_service
phrase="please write this down"
scenario_dictate "$work/run" "$app" "$textpad" "$phrase" "earlier clipboard" || fail "$SCENARIO_FAILURE"
check_transcript "with the service running"
echo "typed \"$SCENARIO_TYPED\""
scenario_stop
stop_services

SCENARIO_BEFORE_STOP=kill_service
scenario_dictate "$work/killed" "$app" "$textpad" "$phrase" "earlier clipboard" || fail "$SCENARIO_FAILURE"
check_transcript "with the service killed before the stop"
scenario_stop
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$SCENARIO_APP_LOG"; then
    fail "the app reported a sanitizer error"
fi
echo "PASS: the local service's transcript was typed and logged, also after a relaunch (\"$SCENARIO_TYPED\")"
