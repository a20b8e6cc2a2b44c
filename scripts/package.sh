#!/usr/bin/env bash
# Builds the Debian package of vantu dictate (installs to /usr): installs what is missing,
# makes an optimised build without tests, and writes build/package/vantu-dictate_<version>_<arch>.deb.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

install_packages "$VANTU_ROOT/scripts/packages-build.txt" "$VANTU_ROOT/scripts/packages-package.txt" || exit 1
log "building (release, for the package)"
# Debian's hardening flags (fortified functions, stack protector, read-only relocations bound at
# load time); CMake takes them from the environment when it first configures the tree.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
build_tree "$VANTU_ROOT/build/package" Release -DVANTU_BUILD_TESTS=OFF -DVANTU_BUILD_BENCHMARKS=OFF || exit 1
log "making the Debian package"
(cd "$VANTU_ROOT/build/package" && cpack -G DEB) || exit 1
deb="$(ls -t "$VANTU_ROOT"/build/package/*.deb | grep -v -- -dbgsym | head -n 1)"
log "package: $deb"
log "install it with: sudo apt install $deb"
