#!/usr/bin/env bash
# Draws the floating widget's real views in each state, and the four windows in both appearances, to docs/screenshots/ (the pictures in
# the README): builds vantu-widget-screenshots and runs it on Qt's offscreen platform.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

install_packages "$VANTU_ROOT/scripts/packages-build.txt" || exit 1
build_tree "$VANTU_ROOT/build/app" Release -DVANTU_BUILD_TESTS=OFF -DVANTU_BUILD_BENCHMARKS=OFF || exit 1
out="$VANTU_ROOT/docs/screenshots"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$VANTU_ROOT/build/app/tools/widget-screenshots/vantu-widget-screenshots" "$out" || exit 1
QT_QPA_PLATFORM=offscreen "$VANTU_ROOT/build/app/tools/window-screenshots/vantu-window-screenshots" "$out" || exit 1
log "screenshots written to $out"
