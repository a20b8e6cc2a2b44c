#!/usr/bin/env bash
# Renders the application icon's PNG sizes for the hicolor theme from the SVG beside this
# script (needs rsvg-convert, Debian's librsvg2-bin). The PNGs are committed; run this after
# changing the SVG.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
for size in 16 24 32 48 64 128 256 512; do
    rsvg-convert -w "$size" -h "$size" "$here/com.morvane.quillpane.svg" -o "$here/com.morvane.quillpane-$size.png"
done
