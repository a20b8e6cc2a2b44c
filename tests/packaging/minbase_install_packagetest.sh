#!/usr/bin/env bash
# The .deb on a bare Debian 12: installed into a minbase system without recommended packages, it
# starts under Xvfb as an ordinary user, shows the Setup window, and a click on the License
# Agreement link opens the text in the user's viewer (through xdg-open, which the package must
# bring along). Needs root (debootstrap, chroot) and Debian's mirror; skipped otherwise.
# Usage: minbase_install_packagetest.sh BUILD_DIR
set -uo pipefail
exec 2>&1
build="${1:?usage: $0 BUILD_DIR}"
fail() { echo "FAIL: $*"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing into a minbase system needs root (debootstrap, chroot)"; exit 77
fi
command -v debootstrap >/dev/null || fail "debootstrap is not installed (scripts/packages-test.txt)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-minbase-XXXXXX")"
root="$work/root"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    # Whatever the test user still runs inside the system goes before /proc is unmounted.
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -9 "${proc#/proc/}" 2>/dev/null
    done
    mountpoint -q "$root/proc" && umount -l "$root/proc"
    if [ "${VANTU_KEEP_MINBASE:-}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb="$(ls "$work"/out/*.deb 2>/dev/null | grep -v -- -dbgsym | head -n 1)"
[ -n "$deb" ] || fail "cpack made no .deb"

# The mirror this machine's own packages come from.
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)$/\1/p; s/^deb \(http[^ ]*debian\) .*/\1/p' \
    /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n 1)"
mirror="${mirror:-http://deb.debian.org/debian}"
echo "debootstrap of bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log"; fail "debootstrap failed"; }
mount -t proc proc "$root/proc" || fail "cannot mount /proc in the minbase system"

cp "$deb" "$root/tmp/vantu-dictate.deb"
# xvfb and xdotool are the test's own tools: the desktop the user would have.
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    /tmp/vantu-dictate.deb xvfb xdotool >"$work/apt.log" 2>&1 \
    || { tail -n 30 "$work/apt.log"; fail "the package does not install into a minbase system"; }
# A user id of its own: the app looks for running copies of itself by user among all processes,
# and /proc in the system is this machine's.
chroot "$root" useradd -m -u 47011 -s /bin/bash dictator || fail "cannot add the test user"

# The user's text viewer: a menu entry for text/plain that notes what it was asked to open.
cat >"$root/tmp/viewer.sh" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >> /tmp/viewer-opened
EOF
chmod 755 "$root/tmp/viewer.sh"
cat >"$root/tmp/session.sh" <<'EOF'
set -u
export HOME=/home/dictator XDG_RUNTIME_DIR=/tmp/run-dictator DISPLAY=:7
mkdir -p "$XDG_RUNTIME_DIR" ~/.local/share/applications ~/.config && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=/tmp/viewer.sh %%f\nMimeType=text/plain;\n' \
    > ~/.local/share/applications/test-viewer.desktop
printf '[Default Applications]\ntext/plain=test-viewer.desktop\n' > ~/.config/mimeapps.list
exec vantu-dictate > /tmp/app.log 2>&1
EOF
# A display of its own inside the system; clients outside reach it through its abstract socket.
display=":$((50 + RANDOM % 400))"
sed -i "s/DISPLAY=:7/DISPLAY=$display/" "$root/tmp/session.sh"
# -noreset: without it the server resets when the probe below disconnects, and the app,
# connecting in that moment on a slow machine, finds no display.
chroot "$root" su dictator -s /bin/sh -c "Xvfb $display -screen 0 1280x800x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1" &
xvfb_pid=$!
in_system() { chroot "$root" su dictator -s /bin/bash -c "export DISPLAY=$display; $1"; }
for _ in $(seq 1 40); do
    in_system "xdotool getmouselocation" >/dev/null 2>&1 && break
    sleep 0.5
done
in_system "xdotool getmouselocation" >/dev/null 2>&1 || fail "Xvfb did not start in the minbase system"
chroot "$root" su dictator -s /bin/bash -c 'bash /tmp/session.sh' &
window=""
for _ in $(seq 1 120); do
    window="$(in_system "xdotool search --onlyvisible --class . 2>/dev/null | head -n 1")"
    [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || {
    cat "$root/tmp/app.log"; in_system "xdotool search --class . getwindowname %@" 2>&1 | head
    fail "no window of vantu dictate appeared"
}
title="$(in_system "xdotool getwindowname $window")"
eval "$(in_system "xdotool getwindowgeometry --shell $window")"
echo "window \"$title\" at $X,$Y, ${WIDTH}x$HEIGHT"
[ "$WIDTH" -ge 300 ] && [ "$HEIGHT" -ge 300 ] || fail "the first window is not the Setup window (${WIDTH}x$HEIGHT)"

# The legal line is the last text of the Setup window: its links are drawn in the primary colour
# and the rest of the line dimmer. The bottom-most block of text rows (rows with any lit pixel,
# gaps of a few rows inside it) is that line; the first bright run of its top row is the License
# Agreement.
shot="$work/setup.png"
band=140
find_link() {
    convert "$shot" -crop "${WIDTH}x${band}+${X}+$((Y + HEIGHT - band))" -depth 8 txt:- \
    | sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' \
    | awk -v ox="$X" -v oy="$((Y + HEIGHT - band))" -v band="$band" '
        { sum = $3 + $4 + $5 }
        sum > 300 { lit[$2] = 1 }
        sum > 690 { bright[$2] = 1; if (!($2 in first) || $1 < first[$2]) first[$2] = $1 }
        END {
            bottom = -1
            for (y = band - 1; y >= 0; y--) if (y in lit) { bottom = y; break }
            if (bottom < 0) exit 1
            top = bottom
            for (y = bottom; y >= 0; y--) {
                if (y in lit) top = y
                else if (top - y > 5) break
            }
            for (y = top; y <= bottom; y++) if (y in bright) { print ox + first[y] + 2, oy + y + 3; exit 0 }
            exit 1
        }'
}
# The window may be mapped before its first paint.
point=""
for _ in $(seq 1 40); do
    DISPLAY="$display" import -window root "$shot" 2>/dev/null && point="$(find_link)" && [ -n "$point" ] && break
    sleep 0.5
done
[ -n "$point" ] || fail "no link in the Setup window's last line (screenshot: $shot)"
read -r link_x link_y <<<"$point"
echo "clicking the License Agreement link at $link_x,$link_y"
rm -f "$root/tmp/viewer-opened"
in_system "xdotool mousemove $link_x $link_y click 1"
for _ in $(seq 1 60); do
    [ -s "$root/tmp/viewer-opened" ] && break
    sleep 0.5
done
[ -s "$root/tmp/viewer-opened" ] || { cat "$root/tmp/app.log"; fail "the License Agreement link opened no viewer"; }
opened="$(head -n 1 "$root/tmp/viewer-opened")"
grep -q "License Agreement" "$root$opened" 2>/dev/null \
    || fail "the viewer was given $opened, which is not the License Agreement"
echo "PASS: the package installs into a minbase Debian 12 without recommends, shows Setup to an ordinary user, and the License Agreement opens in the viewer ($opened)"
