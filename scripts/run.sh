#!/usr/bin/env bash
# Installs what is missing, builds, and starts vantu dictate on this desktop.
# Without a graphical session it runs a demonstration instead: one real dictation on a private
# X server and sound server, driven from outside as a user would drive it.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

graphical=1
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && graphical=0

lists=("$VANTU_ROOT/scripts/packages-build.txt")
[ $graphical -eq 0 ] && lists+=("$VANTU_ROOT/scripts/packages-demo.txt")
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    lists+=("$VANTU_ROOT/scripts/packages-wayland.txt")
    # The portal's back end of the desktop that runs (wlroots compositors need none).
    case ":${XDG_CURRENT_DESKTOP:-}:" in
        *:GNOME:*) lists+=(<(echo xdg-desktop-portal-gnome)) ;;
        *:KDE:*) lists+=(<(echo xdg-desktop-portal-kde)) ;;
    esac
fi
install_packages "${lists[@]}" || exit 1
log "building"
build_tree "$VANTU_ROOT/build/app" Release -DVANTU_BUILD_TESTS=OFF -DVANTU_BUILD_BENCHMARKS=OFF || exit 1
app="$VANTU_ROOT/build/app/src/vantu-dictate"

if [ $graphical -eq 1 ]; then
    log "starting vantu dictate: double-tap Control to start dictating, double-tap again to stop"
    exec "$app"
fi

# --- The demonstration -------------------------------------------------------------------------
source "$VANTU_ROOT/scripts/lib/test-desktop.sh"
source "$VANTU_ROOT/scripts/lib/dictation-scenario.sh"

log "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set): running a demonstration instead"
log "it starts a private X server (Xvfb) and sound server (PulseAudio) with a virtual microphone,"
log "runs vantu dictate there with a temporary home folder, and dictates one phrase into a text window"

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-demo-XXXXXX")"
screenshot="$VANTU_ROOT/build/demo/desktop-while-listening.png"
rm -f "$screenshot"
stopped=0
started_pids=()
stop_everything() {
    [ $stopped -eq 1 ] && return
    stopped=1
    scenario_stop
    started_pids=("${SCENARIO_STOPPED_PIDS[@]}" "${VANTU_DESKTOP_PIDS[@]}")
    desktop_stop
    rm -rf "$work"
}
trap stop_everything EXIT
trap 'log "interrupted: stopping what the demonstration started"; exit 130' INT TERM HUP

desktop_start "$work/desktop" || exit 1
log "private desktop: X display $DISPLAY, sound server $PULSE_SERVER"

textpad="$(scenario_find_textpad "$app")" || { log "the text window program was not built next to $app"; exit 1; }
phrase="i would like some coffee"
clipboard="Clipboard text from before the dictation"

SCENARIO_TRAY_HOST=1 scenario_dictate "$work/run" "$app" "$textpad" "$phrase" "$clipboard" "$screenshot"
status=$?
app_lines="$(grep '^VoiceCaptureEngine: ' "$SCENARIO_APP_LOG" 2>/dev/null)"

stop_everything
left=()
for pid in "${started_pids[@]}"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done

quoted_or_none() { if [ -n "$1" ]; then echo "\"$1\""; else echo "(nothing)"; fi; }
clipboard_verdict() {
    if [ "$SCENARIO_CLIPBOARD_CHECKED" -ne 1 ]; then echo "not checked (the dictation did not get that far)"
    elif [ "$SCENARIO_CLIPBOARD_AFTER" = "$clipboard" ]; then echo "yes (\"$clipboard\")"
    else echo "no (the clipboard holds $(quoted_or_none "$SCENARIO_CLIPBOARD_AFTER"))"; fi
}
echo
echo "vantu dictate demonstration"
echo "  spoken into the virtual microphone:  \"$phrase\" (espeak-ng)"
echo "  typed into the text window:          $(quoted_or_none "$SCENARIO_TYPED")"
echo "  newest history entry:                $(quoted_or_none "$SCENARIO_HISTORY_TEXT")"
echo "  earlier clipboard came back:         $(clipboard_verdict)"
echo "  screenshot while listening:          ${SCENARIO_SCREENSHOT:-none was taken}"
[ -n "$SCENARIO_SCREENSHOT" ] && echo "                                       (the floating widget at the top centre and the status icon at the top right show the listening state)"
if [ ${#left[@]} -eq 0 ]; then
    echo "  processes it started:                all stopped"
else
    echo "  processes it started:                still running: ${left[*]}"
fi
echo "  recognition is the built-in recogniser's (PocketSphinx, US English) on synthetic speech"
if [ $status -ne 0 ]; then
    echo
    echo "the dictation did not complete: ${SCENARIO_FAILURE:-interrupted}"
    [ -n "$app_lines" ] && { echo "vantu dictate said:"; sed 's/^/  /' <<<"$app_lines"; }
    exit 1
fi
