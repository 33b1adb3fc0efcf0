#!/bin/sh
# Renders the PNG sizes of the icon from its SVG (needs rsvg-convert, Debian's librsvg2-bin).
# Run after changing lorvandine.svg and commit the PNG files with it.
set -eu
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" lorvandine.svg -o "lorvandine-$size.png"
done
