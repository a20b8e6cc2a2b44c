#!/usr/bin/env bash
# Dictation on a headless GNOME compositor through the RemoteDesktop portal, with no device
# access: Debian's mutter (--headless --wayland --virtual-monitor) runs as an unprivileged test
# user inside dbus-run-session with XWayland, xdg-desktop-portal and its GNOME back end. vantu
# dictate asks the portal for a keyboard at start-up; the consent dialog is answered through
# mutter's own remote desktop keyboard (switch "Allow remote interaction" on, then Share). Then
# --toggle starts and stops a dictation while Mousepad on GTK's Wayland backend has the focus,
# and the transcript is read back from the file Mousepad saves. The earlier clipboard (XWayland's,
# which mutter keeps in step) comes back.
#
#   gnome_portal_dictation_e2e.sh APP
# Prints the "stop to text" time. With GNOME_PORTAL_ANSWER=decline the dialog is declined
# instead (gnome_without_portal_e2e.sh): an XWayland window still gets the paste through XTest,
# and a native one nothing, the transcript staying on the clipboard.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
user="vantu-wayland-test"
for tool in mutter Xwayland dbus-run-session pulseaudio pactl espeak-ng mousepad xclip xdotool setpriv flock; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed"; exit 1; }
done
for prog in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gnome; do
    [ -x "$prog" ] || { echo "FAIL: $prog is not installed"; exit 1; }
done
/usr/bin/python3 -c 'import dbus' 2>/dev/null || { echo "FAIL: python3-dbus is not installed"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-gnome-XXXXXX")"
chmod 755 "$work"
cleanup() { [ -n "${VANTU_KEEP_WORK:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/run" "$work/home/.config/vantu dictate"
printf '{"autoCloseDelay": {"integer": -1}}\n' >"$work/home/.config/vantu dictate/com.morvane.quillpane.json"
chmod 700 "$work/run"

if [ "$(id -u)" -eq 0 ]; then
    id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" \
        || { echo "FAIL: useradd could not create $user"; exit 1; }
    chown -R "$user:" "$work"
    # One session of the test user at a time (the sway tests use the same user and lock).
    exec {lock}>/tmp/vantu-wayland-test.lock
    flock -w 300 "$lock" || { echo "FAIL: another session of $user ran for more than 300 s"; exit 1; }
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups --)
else
    as_user=()
fi

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
# Inside the test user's private session bus.
set -uo pipefail
work="$1"; app="$2"; here="$3"; mode="$4"; textpad="$5"
pids=()
stop() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; sleep 0.5; for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done; }
trap stop EXIT
fail() {
    echo "FAIL: $*"
    for f in app.log mutter.log portal-gnome.log portal.log portal-calls.log; do [ -f "$work/$f" ] && { echo "--- $f"; tail -n 12 "$work/$f"; }; done
    exit 1
}
step() { printf '    %s\n' "$*"; }
poll() { local limit=$1; shift; local end=$(( $(date +%s) + limit )); until "$@"; do [ "$(date +%s)" -ge "$end" ] && return 1; sleep 0.1; done; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
sock="$XDG_RUNTIME_DIR/pulse.sock"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
    -L "module-null-sink sink_name=vmic" -L "module-null-sink sink_name=speakers" >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$sock"
poll 15 pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
pactl load-module module-remap-source master=vmic.monitor source_name=vmic_input >/dev/null
pactl set-default-source vmic_input; pactl set-default-sink speakers

before_x="$(ls /tmp/.X11-unix 2>/dev/null)"
mutter --headless --wayland --virtual-monitor 1280x800 >"$work/mutter.log" 2>&1 &
pids+=($!)
poll 30 test -S "$XDG_RUNTIME_DIR/wayland-0" || fail "mutter made no Wayland socket"
export WAYLAND_DISPLAY=wayland-0
new_x() { x="$(comm -13 <(echo "$before_x" | sort) <(ls /tmp/.X11-unix 2>/dev/null | sort) | head -n 1)"; [ -n "$x" ]; }
poll 30 new_x || fail "mutter started no XWayland"
export DISPLAY=":${x#X}"
auth="$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)"
[ -n "$auth" ] && export XAUTHORITY="$auth"
gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null \
    || fail "mutter offers no org.gnome.Mutter.RemoteDesktop"
step "mutter runs headless (Wayland $WAYLAND_DISPLAY, XWayland $DISPLAY) with org.gnome.Mutter.RemoteDesktop"
/usr/libexec/xdg-desktop-portal-gnome >"$work/portal-gnome.log" 2>&1 &
pids+=($!)
/usr/libexec/xdg-desktop-portal -r >"$work/portal.log" 2>&1 &
pids+=($!)
poll 20 gdbus introspect --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop >/dev/null 2>&1 \
    || fail "xdg-desktop-portal did not come up"
step "xdg-desktop-portal with its GNOME back end runs"
# What goes over the portal, for a failure's diagnosis.
command -v dbus-monitor >/dev/null && { dbus-monitor --session "interface='org.freedesktop.portal.RemoteDesktop'" "interface='org.freedesktop.portal.Request'" >"$work/portal-calls.log" 2>&1 & pids+=($!); }

"$app" >"$work/app.log" 2>&1 &
app_pid=$!; pids+=($app_pid)
app_window() { [ -n "$(xdotool search --onlyvisible --class '^vantu dictate$' 2>/dev/null | head -n 1)" ]; }
poll 30 app_window || fail "vantu dictate showed no window"
dictate() {
    local phrase="$1" before
    before="$(history_count)"
    "$app" --toggle || fail "--toggle exited $?"
    records() { pactl list source-outputs 2>/dev/null | grep -q "application.process.id = \"$app_pid\""; }
    poll 15 records || fail "vantu dictate did not start recording after --toggle"
    step "listening"
    espeak-ng -v en-us -s 150 -w "$work/phrase.wav" "$phrase" || fail "espeak-ng failed"
    paplay --device=vmic "$work/phrase.wav"
    sleep 0.5
    stop_ms=$(now_ms)
    "$app" --toggle || fail "the second --toggle exited $?"
    grew() { [ "$(history_count)" -gt "$before" ]; }
    poll 60 grew || fail "no transcript in the history"
    expected="$(/usr/bin/python3 -c 'import json,sys; sys.stdout.write(json.load(open(sys.argv[1]))[0]["text"])' "$history")"
    step "transcript: \"$expected\""
}
history="$HOME/.local/share/vantu dictate/history.json"
history_count() { [ -s "$history" ] && /usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$history" || echo 0; }
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
no_app_window() {
    for w in $(xdotool search --onlyvisible --class '^vantu dictate$' 2>/dev/null); do xdotool windowunmap "$w"; done
    ! app_window
}
start_mousepad() {
    pad="$work/mousepad.txt"; : >"$pad"
    GDK_BACKEND=wayland NO_AT_BRIDGE=1 mousepad --disable-server "$pad" >"$work/mousepad.log" 2>&1 &
    pids+=($!)
    sleep 4
}
own_clipboard() {
    printf '%s' "$1" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
}
# The portal's dialog is the newest window and has the focus.
sleep 2
if [ "$mode" = decline ]; then
    /usr/bin/python3 "$here/mutter_keys.py" Tab Tab Tab Return || fail "mutter_keys.py failed"  # to Cancel
    sleep 2
    grep -q 'string "devices"' "$work/portal-calls.log" && fail "the portal's session started although it was declined"
    step "the portal's consent dialog was declined (and no /dev/uinput here): no way into native windows"
    said() { grep -q "cannot type into native Wayland windows: the desktop's remote desktop permission was not given" "$work/app.log"; }
    poll 5 said || fail "vantu dictate did not say that nothing types into native windows"
    [ "$(grep -c 'cannot type into native Wayland windows' "$work/app.log")" -eq 1 ] || fail "the line was said more than once"
    step "it says so in one line"
    poll 10 no_app_window || fail "vantu dictate's first window did not go"
    # An XWayland program still gets the paste, through XTest.
    padx="$work/textpad.txt"
    QT_QPA_PLATFORM=xcb "$textpad" --output "$padx" --title "vantu xwayland pad" >"$work/textpad.log" 2>&1 &
    pids+=($!)
    poll 20 test -f "$padx" || fail "the XWayland text window did not start"
    sleep 2
    own_clipboard "clipboard before the X window"
    dictate "thank you very much"
    typed() { [ "$(cat "$padx")" = "$expected" ]; }
    poll 15 typed || fail "the XWayland window did not receive the transcript (it holds \"$(cat "$padx")\")"
    echo "stop to text in an XWayland window (GNOME, XTest, no portal): $(( $(now_ms) - stop_ms )) ms"
    sleep 2
    [ "$(clipboard)" = "clipboard before the X window" ] || fail "the earlier clipboard did not come back (\"$(clipboard)\")"
    step "the XWayland window received it and the earlier clipboard is back"
    # A native window cannot be typed into: the transcript stays on the clipboard.
    start_mousepad
    own_clipboard "clipboard before the native window"
    dictate "good morning"
    sleep 3
    /usr/bin/python3 "$here/mutter_keys.py" ctrl+s >/dev/null 2>&1; sleep 0.5
    [ -z "$(cat "$pad")" ] || fail "Mousepad received \"$(cat "$pad")\" without a way to type"
    [ "$(clipboard)" = "$expected" ] || fail "the transcript is not left on the clipboard (it holds \"$(clipboard)\")"
    step "nothing was typed into the native window; the transcript stays on the clipboard for Ctrl+V"
    echo "PASS: without the portal's consent XWayland windows keep the paste and native ones get the clipboard"
    exit 0
fi
/usr/bin/python3 "$here/mutter_keys.py" Tab space alt+s || fail "mutter_keys.py failed"
started() { grep -q 'string "devices"' "$work/portal-calls.log" 2>/dev/null; }
poll 10 started || fail "the portal's session did not start (the consent dialog was not answered)"
kill -0 "$app_pid" || fail "vantu dictate exited"
step "the portal's consent dialog was answered (Allow remote interaction, Share)"
poll 10 no_app_window || fail "vantu dictate's first window did not go"
# A native GTK editor, which takes the focus as it opens.
start_mousepad
own_clipboard "clipboard before the dictation"
dictate "good morning"
saved() {
    /usr/bin/python3 "$here/mutter_keys.py" ctrl+s >/dev/null 2>&1
    sleep 0.3
    [ "$(cat "$pad")" = "$expected" ]
}
poll 20 saved || fail "Mousepad did not receive the transcript (it saved \"$(cat "$pad")\", expected \"$expected\"; XWayland's active window: $(xprop -root _NET_ACTIVE_WINDOW 2>&1); clipboard: \"$(clipboard)\")"
echo "stop to text in mousepad (GNOME, portal): $(( $(now_ms) - stop_ms )) ms (including the save)"
sleep 2
[ "$(clipboard)" = "clipboard before the dictation" ] || fail "the earlier clipboard did not come back (it holds \"$(clipboard)\")"
step "the earlier clipboard is back"
echo "PASS: dictation typed into a native GTK window through the RemoteDesktop portal on headless mutter"
INNER
chmod 755 "$work/inner.sh"
"${as_user[@]}" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
    timeout 300 dbus-run-session -- bash "$work/inner.sh" "$work" "$app" "$here" "${GNOME_PORTAL_ANSWER:-share}" \
    "$(dirname "$app")/../tests/vantu-test-textpad" 2>"$work/session.err"
status=$?
[ $status -eq 0 ] || { echo "--- session errors"; grep -v "dbus-daemon\|pw.conf" "$work/session.err" | tail -n 10; }
exit $status
