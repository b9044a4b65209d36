#!/usr/bin/env bash
# Renders the committed PNG icons from their SVG sources after an SVG changes.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for svg in org.example.zelto.*.svg; do
    for size in 16 32 48 64 128 256; do
        rsvg-convert -w "$size" -h "$size" "$svg" -o "${svg%.svg}-$size.png"
    done
done
