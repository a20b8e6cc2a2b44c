#!/usr/bin/env bash
# Dictation in a Wayland session: sway on its headless backend with XWayland, run as an
# ordinary test user. vantu dictate starts there with no platform asked for (it puts its own
# windows on XWayland), the double tap reaches its X11 key monitor through XWayland (this
# machine has no /dev/input), and the transcript is pasted into native Wayland programs: a foot
# terminal running `cat > file` and Mousepad on GTK's Wayland backend. The clipboard set with
# wl-copy before each dictation is what wl-paste reads after it.
#
#   wayland_dictation_e2e.sh APP
# Prints "stop to text" times (the second double tap to the whole transcript in the target).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/lib/test-sway.sh"

app="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
keys="$(dirname "$app")/../tools/wayland-keys/vantu-test-wayland-keys"
[ -x "$keys" ] || { echo "FAIL: vantu-test-wayland-keys is not built next to $app"; exit 1; }
rich_clipboard="$(dirname "$app")/../tools/wayland-clipboard/vantu-test-wayland-clipboard"
[ -x "$rich_clipboard" ] || { echo "FAIL: vantu-test-wayland-clipboard is not built next to $app"; exit 1; }
for tool in foot wl-copy wl-paste xdotool espeak-ng mousepad python3 convert cmp; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed"; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-wayland-XXXXXX")"
chmod 755 "$work"
cleanup() { sway_desktop_stop; [ -n "${VANTU_KEEP_WORK:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL: $*"
    for f in "$work"/desk/app.log "$work"/desk/sway.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 15 "$f"; }; done
    echo "--- the session's processes"; ps -u "$SWAY_USER" -o pid=,args= 2>/dev/null | cut -c1-120
    exit 1
}
step() { printf '    %s\n' "$*"; }

sway_desktop_start "$work/desk" || fail "the Wayland desktop did not start"
desk="$work/desk"
history="$desk/home/.local/share/vantu dictate/history.json"

# No result card: the app is idle again right after each paste, so the next dictation's double
# tap starts a recording instead of closing the card of the one before (a card stays 3 s).
settings_dir="$desk/home/.config/vantu dictate"
mkdir -p "$settings_dir"
printf '{"autoCloseDelay": {"integer": -1}}\n' >"$settings_dir/com.morvane.quillpane.json"
chown -R "$SWAY_USER:" "$desk/home/.config" 2>/dev/null

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

history_count() {
    [ -s "$history" ] || { echo 0; return; }
    python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1], encoding="utf-8"))))' "$history"
}
history_text() {
    python3 -c 'import json,sys; sys.stdout.write(json.load(open(sys.argv[1], encoding="utf-8"))[0]["text"] + "x")' "$history"
}

app_pid=""
app_alive() { kill -0 "$app_pid" 2>/dev/null; }
app_has_window() { [ -n "$(sway_run xdotool search --onlyvisible --class "^vantu dictate$" 2>/dev/null | head -n 1)" ] || ! app_alive; }

# The double tap of the left Control key, typed into XWayland through XTest.
double_tap() {
    sway_run sh -c 'xdotool keydown Control_L; sleep 0.05; xdotool keyup Control_L; sleep 0.1;
                    xdotool keydown Control_L; sleep 0.05; xdotool keyup Control_L'
}

app_records() { sway_run pactl list source-outputs 2>/dev/null | grep -q "application.process.id = \"$app_pid\""; }

focused_app_id() {
    sway_run swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused"):
        # XWayland windows have no app id: their X class stands in.
        print(node.get("app_id") or (node.get("window_properties") or {}).get("class") or "")
        return True
    return any(walk(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}
is_focused() { [ "$(focused_app_id)" = "$1" ]; }

clipboard_is() { [ "$(sway_run timeout 5 wl-paste --no-newline 2>/dev/null; echo x)" = "$1"x ]; }

# dictate TARGET_APP_ID CLIPBOARD PHRASE READ_TYPED
#   one dictation into the focused window; READ_TYPED prints what the target holds.
typed=""
dictate() {
    local target="$1" clipboard="$2" phrase="$3" read_typed="$4" before expected start stop_ms done_ms
    if [ -n "${RICH:-}" ]; then
        printf '%s' "$clipboard" >"$desk/before.txt"
        printf '<p>%s in <b>HTML</b></p>' "$clipboard" >"$desk/before.html"
        convert -size 8x6 xc:'#3366cc' "png:$desk/before.png" || fail "convert could not draw the image"
        chmod 644 "$desk"/before.*
        sway_spawn "$desk/rich-clipboard.log" "$rich_clipboard" "text/plain=$desk/before.txt" \
            "text/html=$desk/before.html" "image/png=$desk/before.png"
        sway_poll 5 clipboard_is "$clipboard" || fail "the rich clipboard was not set (see $desk/rich-clipboard.log)"
        step "the clipboard holds \"$clipboard\" as text, HTML and a PNG image (another program)"
    else
        printf '%s' "$clipboard" | sway_run wl-copy || fail "wl-copy could not set the clipboard"
        sway_poll 5 clipboard_is "$clipboard" || fail "the clipboard does not hold what wl-copy set"
        step "the clipboard holds \"$clipboard\" (wl-copy)"
    fi
    sway_run swaymsg "[app_id=\"$target\"] focus" >/dev/null 2>&1 || sway_run swaymsg "[class=\"$target\"] focus" >/dev/null
    sway_poll 10 is_focused "$target" || fail "$target does not have the focus (focused: $(focused_app_id))"
    before="$(history_count)"

    double_tap
    sway_poll 10 app_records || fail "vantu dictate did not open the microphone within 10 s of the double tap"
    step "listening"
    espeak-ng -v en-us -s 150 -w "$work/phrase.wav" "$phrase" || fail "espeak-ng could not speak"
    chmod 644 "$work/phrase.wav"
    sway_run paplay --device=vmic "$work/phrase.wav" || fail "paplay could not play into the microphone"
    sleep 0.5
    stop_ms=$(now_ms)
    double_tap
    history_grew() { [ "$(history_count)" -gt "$before" ] || ! app_alive; }
    sway_poll 60 history_grew || fail "no transcript in the history within 60 s"
    app_alive || fail "vantu dictate exited"
    expected="$(history_text)"; expected="${expected%x}"
    [ -n "$expected" ] || fail "the transcript is empty"
    step "transcript: \"$expected\""
    expected="${LEADING:-}$expected"
    typed_is_expected() { typed="$($read_typed; echo x)"; typed="${typed%x}"; [ "$typed" = "$expected" ]; }
    sway_poll 15 typed_is_expected || fail "$target did not receive the transcript exactly (it holds \"$typed\", expected \"$expected\")"
    done_ms=$(now_ms)
    echo "stop to text in $target (Wayland): $(( done_ms - stop_ms )) ms"
    if [ -n "${COPY_AFTER:-}" ]; then
        # The user copies something before the restore is due: that stays.
        printf '%s' "$COPY_AFTER" | sway_run wl-copy || fail "wl-copy could not set the clipboard"
        sleep 1.7
        sway_poll 10 clipboard_is "$COPY_AFTER" \
            || fail "a copy made after the paste was overwritten (wl-paste reads \"$(sway_run timeout 5 wl-paste --no-newline 2>/dev/null)\")"
        sleep 0.5
        clipboard_is "$COPY_AFTER" || fail "a copy made after the paste was overwritten later"
        step "a copy made right after the paste stays on the clipboard"
        return
    fi
    # The clipboard comes back 1.5 s after the paste.
    sleep 1.7
    sway_poll 10 clipboard_is "$clipboard" \
        || fail "the earlier clipboard did not come back (wl-paste reads \"$(sway_run timeout 5 wl-paste --no-newline 2>/dev/null)\")"
    step "the earlier clipboard is back"
    if [ -n "${RICH:-}" ]; then
        local type file types
        types="$(sway_run timeout 5 wl-paste --list-types 2>/dev/null | tr '\n' ' ')"
        for type in text/plain:before.txt text/html:before.html image/png:before.png; do
            file="$desk/${type#*:}"; type="${type%%:*}"
            case " $types " in *" $type "*) ;; *) fail "the restored clipboard lacks $type (it offers: $types)";; esac
            sway_run timeout 5 wl-paste --no-newline --type "$type" >"$desk/after.bytes" 2>/dev/null
            cmp -s "$desk/after.bytes" "$file" || fail "the restored $type differs from the earlier one"
        done
        step "text, HTML and the image came back byte for byte (types offered: $types)"
    fi
    typed_is_expected || fail "$target changed after the paste (it holds \"$typed\")"
}

echo "vantu dictate in sway (headless), with XWayland"
# A PATH without wl-clipboard (every other program the app may start is in /usr/bin as well).
nobin="$work/bin"; mkdir -p "$nobin"; chmod 755 "$nobin"
for tool in sh env; do ln -s "$(command -v "$tool")" "$nobin/$tool"; done
sway_spawn "$desk/app.log" env PATH="$nobin" "$app"
app_pid=$SWAY_SPAWNED
sway_poll 30 app_has_window || fail "vantu dictate showed no window within 30 s"
app_alive || fail "vantu dictate exited at start-up"
step "vantu dictate runs on XWayland (pid $app_pid)"

# A native Wayland terminal: cat hands on each character as it comes.
foot_out="$desk/foot.txt"
sway_spawn "$desk/foot.log" foot --title "vantu test terminal" sh -c 'stty -icanon -echo && exec cat > "$0"' "$foot_out"
sway_poll 20 test -f "$foot_out" || fail "foot did not start cat (see $desk/foot.log)"
read_foot() { cat "$foot_out"; }
# What the terminal received after the first dictation.
read_foot_new() { tail -c +$((foot_seen + 1)) "$foot_out"; }
# The phrase of the X11 test's xterm dictation, so the two "stop to text" times compare.
dictate foot "clipboard before the terminal" "please open the door" read_foot
foot_seen=$(wc -c <"$foot_out")

# A native GTK editor; what it holds is read back by saving the file (Control+S through
# vantu-test-wayland-keys, built next to the app).
pad_file="$desk/mousepad.txt"
: >"$pad_file"; chown "$SWAY_USER:" "$pad_file" 2>/dev/null
sway_spawn "$desk/mousepad.log" env GDK_BACKEND=wayland NO_AT_BRIDGE=1 mousepad --disable-server "$pad_file"
pad_shown() { sway_run swaymsg -t get_tree | grep -q '"app_id": "mousepad"'; }
sway_poll 30 pad_shown || fail "Mousepad did not appear (see $desk/mousepad.log)"
read_pad() {
    sway_run swaymsg '[app_id="mousepad"] focus' >/dev/null
    sway_run "$keys" ctrl+s >/dev/null 2>&1
    sleep 0.3
    cat "$pad_file"
}
# The second dictation in a row into the terminal, with no key typed there in between, starts
# with a blank where vantu dictate sees the keys typed into native windows (it reads the
# keyboards in /dev/input); where it cannot, the caret may have moved unseen and none is added.
keyboards_readable() {
    sway_run python3 -c '
import glob, os, sys
for node in glob.glob("/dev/input/event*"):
    name = os.path.basename(node)
    try:
        os.close(os.open(node, os.O_RDONLY))
        words = open("/sys/class/input/%s/device/capabilities/key" % name).read().split()
    except OSError:
        continue
    if words and int(words[-1], 16) & (1 << 30):  # KEY_A
        sys.exit(0)
sys.exit(1)'
}
if keyboards_readable; then leading=" "; step "the keyboards are readable: the next dictation into the terminal starts with a blank"
else leading=""; step "no keyboard is readable: the next dictation into the terminal gets no blank"; fi
LEADING="$leading" COPY_AFTER="copied after the paste" dictate foot "clipboard before the guard" "thank you" read_foot_new
# An XWayland program (the test text window on Qt's xcb platform): XTest, and the clipboard
# the compositor bridges from ours.
textpad="$(dirname "$app")/../tests/vantu-test-textpad"
[ -x "$textpad" ] || textpad="$(dirname "$app")/../tools/textpad/vantu-test-textpad"
pad_out="$desk/textpad.txt"
sway_spawn "$desk/textpad.log" env QT_QPA_PLATFORM=xcb "$textpad" --output "$pad_out" --title "vantu xwayland pad"
textpad_shown() { [ -f "$pad_out" ] && sway_run swaymsg -t get_tree | grep -q '"class": "vantu-test-textpad"'; }
sway_poll 30 textpad_shown || fail "the XWayland text window did not appear (see $desk/textpad.log)"
read_textpad() { cat "$pad_out"; }
dictate vantu-test-textpad "clipboard before the X window" "thank you very much" read_textpad

RICH=1 dictate mousepad "clipboard before the editor" "good morning" read_pad

# At quit the app's content (the earlier clipboard it gave back) outlives it: its keeper serves
# every type on.
kill -TERM "$app_pid"
app_gone() { ! app_alive; }
sway_poll 20 app_gone || fail "vantu dictate did not quit within 20 s of SIGTERM"
sway_poll 5 clipboard_is "clipboard before the editor" \
    || fail "after quit the clipboard holds \"$(sway_run timeout 5 wl-paste --no-newline 2>/dev/null)\""
for type in text/html:before.html image/png:before.png; do
    sway_run timeout 5 wl-paste --no-newline --type "${type%%:*}" >"$desk/after.bytes" 2>/dev/null
    cmp -s "$desk/after.bytes" "$desk/${type#*:}" || fail "after quit the clipboard's ${type%%:*} differs"
done
step "after quit the clipboard still holds the text, HTML and image (served by the keeper)"

echo "4 passed, 0 failed"
