#!/usr/bin/env bash
# Renders the icon set from icon.svg (needs librsvg2-bin and imagemagick).
# The generated files are committed; run this again only after changing icon.svg.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

png() { rsvg-convert -w "$1" -h "$1" icon.svg -o "$2"; }

png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png
png 512 icon.png

# The remaining sizes of the hicolor theme icon (the whole set with its sizes:
# icon_files.cmake).
for s in 16 24 48 64; do png "$s" "${s}x${s}.png"; done

for s in 16 24 32 48 64 128 256; do png "$s" "$tmp/$s.png"; done
convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/128.png "$tmp"/256.png icon.ico

# ICNS: imagemagick 6 cannot write it; the container is a list of (type, length,
# PNG data) members, icp5 32 px up to ic10 1024 px.
for s in 32 64 128 256 512 1024; do png "$s" "$tmp/i$s.png"; done
python3 - "$tmp" <<'PY'
import struct, sys, os
tmp = sys.argv[1]
members = [(b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512), (b"ic10", 1024)]
chunks = b""
for tag, size in members:
    data = open(os.path.join(tmp, f"i{size}.png"), "rb").read()
    chunks += tag + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(chunks) + 8) + chunks)
PY
