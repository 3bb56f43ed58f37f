#!/usr/bin/python3
"""Draws the program's 129 x 85 logo and writes it as Base64 PNG text to ui/logo_data.inc.

A magnifying glass over a page of text lines, with a quill stroke through the lens; drawn
by supersampling simple shapes, so only the Python standard library is needed.

With --icons DIR it writes the desktop icon instead: the same drawing centred on a square,
as DIR/hicolor/NxN/apps/ICON.png for the usual sizes and DIR/hicolor/scalable/apps/ICON.svg,
the SVG built from the same shapes and numbers as the pixels.
"""
import base64
import math
import pathlib
import struct
import sys
import zlib

W, H, SS = 129, 85, 4

BLUE = (75, 110, 175)
DARK = (44, 62, 100)
PAGE = (250, 250, 246)
LINE = (160, 170, 190)
GOLD = (226, 170, 60)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def shade(x, y):
    """Colour (r, g, b, a) of one sample point, painting layers back to front."""
    colour = None
    # The page.
    if inside_round_rect(x, y, 8, 8, 76, 78, 5):
        colour = PAGE
        if inside_round_rect(x, y, 8, 8, 76, 78, 5) and not inside_round_rect(x, y, 10, 10, 74, 76, 4):
            colour = DARK
        for i, length in enumerate((50, 42, 54, 36, 46, 30)):
            ly = 20 + i * 9
            if abs(y - ly) <= 1.2 and 18 <= x <= 18 + length:
                colour = LINE
    # The lens: a ring with a pale glass.
    cx, cy, r = 78, 40, 25
    d = math.hypot(x - cx, y - cy)
    if d <= r - 4:
        base = colour or (255, 255, 255)
        colour = tuple(int(b * 0.55 + g * 0.45) for b, g in zip(base, (214, 226, 250)))
    # A quill stroke across the glass.
    if d <= r - 4 and dist_to_segment(x, y, 64, 54, 92, 26) <= 2.2 + 0.12 * (92 - x) / 2:
        colour = GOLD
    if r - 4 < d <= r + 1:
        colour = BLUE
    # The handle.
    if dist_to_segment(x, y, 96, 58, 118, 78) <= 5.5:
        colour = DARK
    return colour


ICON = "net.corvane.quillmere"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The square of logo units an icon shows: the drawing spans x 8..124 and y 8..84.
ICON_X0, ICON_Y0, ICON_SIDE = 7, -12, 118


def render(width=W, height=H, x0=0.0, y0=0.0, scale=1.0):
    """Pixels of the logo region starting at (x0, y0), `scale` logo units per pixel."""
    rows = []
    for py in range(height):
        row = bytearray([0])
        for px in range(width):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(x0 + (px + (sx + 0.5) / SS) * scale, y0 + (py + (sy + 0.5) / SS) * scale)
                    if c is not None:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (SS * SS)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw, width=W, height=H):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def rgb(c):
    return "#%02x%02x%02x" % c


def svg():
    """The shapes of shade() as vector paths, layered the same way."""
    lines = "".join('<rect x="18" y="%.1f" width="%d" height="2.4" fill="%s"/>' % (20 + i * 9 - 1.2, n, rgb(LINE))
                    for i, n in enumerate((50, 42, 54, 36, 46, 30)))
    # The quill's half width grows from 2.2 at (92, 26) to 3.88 at (64, 54), across the stroke.
    k = 1 / math.sqrt(2)
    quill = " ".join("%.2f,%.2f" % p for p in (
        (92 - 2.2 * k, 26 - 2.2 * k), (92 + 2.2 * k, 26 + 2.2 * k),
        (64 + 3.88 * k, 54 + 3.88 * k), (64 - 3.88 * k, 54 - 3.88 * k)))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="%d %d %d %d">\n'
        '<defs><clipPath id="lens"><circle cx="78" cy="40" r="21"/></clipPath></defs>\n'
        '<circle cx="78" cy="40" r="21" fill="#ffffff"/>\n'
        '<rect x="8" y="8" width="68" height="70" rx="5" fill="%s"/>\n'
        '<rect x="10" y="10" width="64" height="66" rx="4" fill="%s"/>\n'
        '%s\n'
        '<circle cx="78" cy="40" r="21" fill="%s" fill-opacity="0.45"/>\n'
        '<polygon points="%s" fill="%s" clip-path="url(#lens)"/>\n'
        '<circle cx="78" cy="40" r="23.5" fill="none" stroke="%s" stroke-width="5"/>\n'
        '<line x1="96" y1="58" x2="118" y2="78" stroke="%s" stroke-width="11" stroke-linecap="round"/>\n'
        '</svg>\n' % (ICON_X0, ICON_Y0, ICON_SIDE, ICON_SIDE, rgb(DARK), rgb(PAGE), lines,
                       rgb((214, 226, 250)), quill, rgb(GOLD), rgb(BLUE), rgb(DARK)))


def write_icons(root):
    for n in ICON_SIZES:
        folder = root / "hicolor" / ("%dx%d" % (n, n)) / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / (ICON + ".png")).write_bytes(png(render(n, n, ICON_X0, ICON_Y0, ICON_SIDE / n), n, n))
    folder = root / "hicolor" / "scalable" / "apps"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / (ICON + ".svg")).write_text(svg())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--icons":
        write_icons(pathlib.Path(sys.argv[2]))
        return
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                       pathlib.Path(__file__).resolve().parent.parent / "ui" / "logo_data.inc")
    text = base64.b64encode(png(render())).decode()
    lines = ["// The 129 x 85 logo as Base64 PNG text, written by scripts/gen_logo.py."]
    lines += ['"%s"' % text[i:i + 96] for i in range(0, len(text), 96)]
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
