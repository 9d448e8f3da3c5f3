#!/usr/bin/env bash
# Makes icons/icon.ico from icons/logo.svg: six square images of 16, 24, 32, 48, 64 and 256
# pixels, each 32-bit RGBA stored as PNG, in that order. Run by hand when the logo changes and
# commit the result, so that the build needs no SVG renderer. Needs rsvg-convert
# (librsvg2-bin) and python3.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=(16 24 32 48 64 256)
for s in "${sizes[@]}"; do
  rsvg-convert --width="$s" --height="$s" --format=png --output="$work/$s.png" "$top/icons/logo.svg"
done

python3 - "$top/icons/icon.ico" "$work" "${sizes[@]}" <<'PY'
import struct, sys, zlib

out, work, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]

def rgba_png(path, size):
    # rsvg-convert writes 8-bit RGBA; check it rather than trust it.
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert (w, h, depth, colour) == (size, size, 8, 6), (path, w, h, depth, colour)
    return data

images = [rgba_png(f"{work}/{s}.png", s) for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b""
for s, png in zip(sizes, images):
    side = 0 if s == 256 else s  # 0 stands for 256 in the directory
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
with open(out, "wb") as f:
    f.write(header + entries + b"".join(images))
PY
echo "make_icon: wrote $top/icons/icon.ico"
