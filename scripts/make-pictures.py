#!/usr/bin/env python3
"""Draws the program's pictures and writes them as files.

Writes the tool and arrow bitmaps (24-bit BMP, magenta = transparent) and the
program icon (SVG, 32-bit RGBA PNG at 16, 32 and 48 pixels, and a Windows .ico
holding the same three images) into the repository.  The build uses the
committed outputs; run this only after changing a picture:

    python3 scripts/make-pictures.py
"""

import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESOURCES = ROOT / "mfUnit" / "resources"
WINDOWS = ROOT / "packaging" / "windows"

MAGENTA = (255, 0, 255)
PALETTE = {
    ".": MAGENTA,
    "K": (0, 0, 0),  # black
    "W": (255, 255, 255),  # white
    "S": (192, 192, 192),  # silver
    "G": (128, 128, 128),  # grey
    "Y": (255, 255, 0),  # yellow
    "g": (0, 128, 0),  # green, 0x008000
    "T": (240, 200, 140),  # sharpened wood
}

# A pencil lying diagonally: graphite point at the lower left, green end at the
# upper right; yellow body with a white and a silver highlight stripe.
PENCIL = [
    ".....KKKKKK",
    ".....KggggK",
    "....KggggK.",
    "....KSWSSK.",
    "....KWYYSK.",
    "...KWYYSK..",
    "...KWYYSK..",
    "...KWYYSK..",
    "..KWYYSK...",
    "..KWYYSK...",
    "..KWYYSK...",
    ".KTTTTK....",
    ".KTTTK.....",
    ".KTTK......",
    "KTTK.......",
    "KKK........",
    "KK.........",
]

# An eraser block in oblique view: checked top face, silver front, grey side.
ERASER = [
    "......KKKKKKKKKK",
    ".....KWWSSWWSSKK",
    "....KWWSSWWSSKGK",
    "...KSSWWSSWWKGGK",
    "..KSSWWSSWWKGGGK",
    ".KWWSSWWSSKGGGGK",
    "KKKKKKKKKKGGGGGK",
    "KSSSSSSSSKGGGGK.",
    "KSSSSSSSSKGGGK..",
    "KSSSSSSSSKGGK...",
    "KSSSSSSSSKGK....",
    "KSSSSSSSSKK.....",
    "KKKKKKKKKK......",
]

# Shift arrows: a solid black triangle with a one-pixel magenta margin.
ARROW_LEFT = [
    "......",
    "....K.",
    "...KK.",
    "..KKK.",
    ".KKKK.",
    "..KKK.",
    "...KK.",
    "....K.",
    "......",
]
ARROW_UP = [
    ".........",
    "....K....",
    "...KKK...",
    "..KKKKK..",
    ".KKKKKKK.",
    ".........",
]


def mirrored(rows):
    return [row[::-1] for row in rows]


def flipped(rows):
    return list(reversed(rows))


def rgb_pixels(rows):
    width = len(rows[0])
    if any(len(row) != width for row in rows):
        raise ValueError("ragged picture")
    return [[PALETTE[ch] for ch in row] for row in rows]


def bmp24(pixels):
    """A bottom-up 24-bit BMP with a BITMAPINFOHEADER."""
    height, width = len(pixels), len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return header + info + bytes(body)


def png_rgba(pixels):
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw += bytes(px)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(images):
    """A Windows icon with one 32-bit DIB (BGRA plus AND mask) per image."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for pixels in images:
        height, width = len(pixels), len(pixels[0])
        xor = bytearray()
        for row in reversed(pixels):
            for r, g, b, a in row:
                xor += bytes((b, g, r, a))
        mask_stride = ((width + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(pixels):
            bits = bytearray(mask_stride)
            for x, px in enumerate(row):
                if px[3] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0,
                           len(xor) + len(mask), 0, 0, 0, 0)
        blob = info + bytes(xor) + bytes(mask)
        entries.append(struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                                   len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


# The program icon on a 16 × 16 design grid: a blue serif I beside a black
# serif F.  Every edge lies on the grid, so the 16, 32 and 48 pixel images are
# the same picture, each one sharp.
ICON_BLUE = (0, 80, 208)
ICON_BLACK = (0, 0, 0)
ICON_RECTS = [  # (colour, x, y, width, height)
    (ICON_BLUE, 1, 2, 6, 1),  # I: top serif
    (ICON_BLUE, 3, 2, 2, 12),  # I: stem
    (ICON_BLUE, 1, 13, 6, 1),  # I: bottom serif
    (ICON_BLACK, 8, 2, 8, 1),  # F: top arm with the stem's left serif
    (ICON_BLACK, 15, 2, 1, 3),  # F: serif at the end of the top arm
    (ICON_BLACK, 10, 2, 2, 12),  # F: stem
    (ICON_BLACK, 12, 7, 2, 1),  # F: middle arm
    (ICON_BLACK, 13, 6, 1, 3),  # F: serif of the middle arm
    (ICON_BLACK, 8, 13, 6, 1),  # F: foot serif
]
ICON_GRID = 16


def icon_pixels(size):
    scale = size // ICON_GRID
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for colour, x, y, w, h in ICON_RECTS:
        for py in range(y * scale, (y + h) * scale):
            for px in range(x * scale, (x + w) * scale):
                pixels[py][px] = colour + (255,)
    return pixels


def icon_svg():
    def hex_colour(rgb):
        return "#%02x%02x%02x" % rgb

    shapes = "\n".join(
        f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{hex_colour(c)}"/>'
        for c, x, y, w, h in ICON_RECTS)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" '
            f'viewBox="0 0 {ICON_GRID} {ICON_GRID}" shape-rendering="crispEdges">\n'
            f'  <title>PIXORANTE</title>\n{shapes}\n</svg>\n')


BITMAPS = {
    "pencil.bmp": PENCIL,
    "eraser.bmp": ERASER,
    "arrow-left.bmp": ARROW_LEFT,
    "arrow-right.bmp": mirrored(ARROW_LEFT),
    "arrow-up.bmp": ARROW_UP,
    "arrow-down.bmp": flipped(ARROW_UP),
}
ICON_SIZES = (16, 32, 48)


def main():
    RESOURCES.mkdir(parents=True, exist_ok=True)
    WINDOWS.mkdir(parents=True, exist_ok=True)
    written = []
    for name, rows in BITMAPS.items():
        (RESOURCES / name).write_bytes(bmp24(rgb_pixels(rows)))
        written.append(RESOURCES / name)
    for size in ICON_SIZES:
        path = RESOURCES / f"pixorante-{size}.png"
        path.write_bytes(png_rgba(icon_pixels(size)))
        written.append(path)
    (RESOURCES / "pixorante.svg").write_text(icon_svg(), encoding="utf-8")
    written.append(RESOURCES / "pixorante.svg")
    # Largest first, as Windows tools usually order icon images.
    (WINDOWS / "pixorante.ico").write_bytes(
        ico([icon_pixels(size) for size in reversed(ICON_SIZES)]))
    written.append(WINDOWS / "pixorante.ico")
    for path in written:
        print(path.relative_to(ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
