#!/usr/bin/env bash
# The Debian package and the per-user install: the .deb builds from this build tree with its
# runtime dependencies, holds the install folder, the command link, the menu entry, the
# AppStream description and the icons under /usr, and its desktop entry and metainfo validate;
# `cmake --install --prefix ~/.local` lays out the same for one user without root.
# Usage: deb_package_packagetest.sh BUILD_DIR
set -uo pipefail
exec 2>&1
build="${1:?usage: $0 BUILD_DIR}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vantu-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb="$(ls "$work"/out/*.deb 2>/dev/null | grep -v -- -dbgsym | head -n 1)"
[ -n "$deb" ] || fail "cpack made no .deb"
ls "$work"/out/*-dbgsym_*.ddeb >/dev/null 2>&1 || fail "cpack made no -dbgsym package beside the .deb"

# Debian's own checks: no error and no warning (information tags may stay).
lintian_out="$(lintian --pedantic --allow-root "$deb" 2>&1)"
if grep -E '^[EW]: ' <<<"$lintian_out"; then
    fail "lintian reports errors or warnings on the package"
fi

contents="$(dpkg-deb -c "$deb")"
for path in ./usr/lib/vantu-dictate/vantu-dictate ./usr/lib/vantu-dictate/vantu-dictate.info \
            ./usr/lib/vantu-dictate/vantu-socket-holder \
            ./usr/lib/vantu-dictate/vantu-wayland-clipboard-keeper \
            ./usr/share/applications/com.morvane.quillpane.desktop \
            ./usr/share/metainfo/com.morvane.quillpane.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/com.morvane.quillpane.svg \
            ./usr/share/icons/hicolor/48x48/apps/com.morvane.quillpane.png \
            ./usr/share/icons/hicolor/256x256/apps/com.morvane.quillpane.png \
            ./usr/share/man/man1/vantu-dictate.1.gz ./usr/share/doc/vantu-dictate/copyright \
            ./usr/share/doc/vantu-dictate/changelog.gz; do
    grep -qF " $path" <<<"$contents" || fail "the package does not hold $path"
done
grep -qF "./usr/bin/vantu-dictate -> ../lib/vantu-dictate/vantu-dictate" <<<"$contents" \
    || fail "the package has no /usr/bin/vantu-dictate link to the install folder"

depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 libqt6widgets6 libpulse0 libpocketsphinx3 libsoxr0 libsndfile1 libxtst6 pocketsphinx-en-us; do
    grep -q "\b$dep\b" <<<"$depends" || fail "the package does not depend on $dep (Depends: $depends)"
done

for dep in xdg-utils; do
    grep -q "\b$dep\b" <<<"$depends" || fail "the package does not depend on $dep (Depends: $depends)"
done
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package names no Homepage"
description="$(dpkg-deb -f "$deb" Description)"
summary="$(head -n 1 <<<"$description")"
[ "$(sed -n 2p <<<"$description" | sed 's/^ //')" != "$summary" ] || fail "the description repeats its summary"
[ "$(grep -c '^ \.$' <<<"$description")" -ge 1 ] || fail "the description has a single paragraph"
recommends="$(dpkg-deb -f "$deb" Recommends)"
for rec in rtkit xwayland xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-kde; do
    grep -q "\b$rec\b" <<<"$recommends" || fail "the package does not recommend $rec (Recommends: $recommends)"
done
depends="$depends, $(dpkg-deb -f "$deb" Depends)"
grep -q "libwayland-client0" <<<"$depends" || fail "the package does not depend on libwayland-client0"

mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root" || fail "the package does not unpack"
grep -qx 'InstallFolder=true' "$work/root/usr/lib/vantu-dictate/vantu-dictate.info" \
    || fail "the installed metadata file lacks the install mark"
desktop-file-validate "$work/root/usr/share/applications/com.morvane.quillpane.desktop" \
    || fail "the desktop entry does not validate"
metainfo="$work/root/usr/share/metainfo/com.morvane.quillpane.metainfo.xml"
appstreamcli validate --pedantic --no-net "$metainfo" || fail "the AppStream metainfo does not validate"
version="$(dpkg-deb -f "$deb" Version)"
grep -q "<release version=\"$version\" date=\"" "$metainfo" || fail "the metainfo names no release $version"
for tag in '<url type="homepage">' '<url type="bugtracker">' '<url type="help">' '<screenshot type="default">' \
           '<content_rating type="oars-1.1"' '<launchable type="desktop-id">'; do
    grep -qF "$tag" "$metainfo" || fail "the metainfo lacks $tag"
done
man_out="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/vantu-dictate.1.gz" 2>&1 >/dev/null)"
[ -z "$man_out" ] || fail "the manual page has faults: $man_out"
zcat "$work/root/usr/share/doc/vantu-dictate/changelog.gz" | head -n 1 | grep -qF "vantu-dictate ($version)" \
    || fail "the changelog's newest entry is not $version"

cmake --install "$build" --prefix "$work/user/.local" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; fail "the per-user install failed"; }
target="$(readlink -f "$work/user/.local/bin/vantu-dictate")"
[ "$target" = "$work/user/.local/lib/vantu-dictate/vantu-dictate" ] && [ -x "$target" ] \
    || fail "~/.local/bin/vantu-dictate does not lead to the installed executable ($target)"
[ -f "$work/user/.local/share/applications/com.morvane.quillpane.desktop" ] \
    || fail "the per-user install has no menu entry"

echo "PASS: $(basename "$deb") builds, holds and validates what a desktop install needs; the per-user install works"
