#!/usr/bin/env bash
# Installs what is missing, builds, and starts vantu dictate on this desktop.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

install_packages "$VANTU_ROOT/scripts/packages-build.txt" || exit 1
log "building"
build_tree "$VANTU_ROOT/build/app" Release -DVANTU_BUILD_TESTS=OFF -DVANTU_BUILD_BENCHMARKS=OFF || exit 1

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    log "no graphical session (DISPLAY is not set): vantu dictate needs an X11 desktop"
    exit 1
fi
log "starting vantu dictate: double-tap Control to start dictating, double-tap again to stop"
exec "$VANTU_ROOT/build/app/vantu-dictate"
