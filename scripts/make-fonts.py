#!/usr/bin/env python3
"""Writes the engine's distance-field bitmap fonts into nodedata/fonts.

    scripts/make-fonts.py [output folder]      (default: nodedata/fonts)

Every glyph is a set of strokes (polylines in a small design grid). The page image
holds, per texel, the distance to the nearest stroke mapped to a grey level: 128 lies
half a stroke width from the centre line, lighter is inside, darker outside, over a
spread of a few texels. Effects read the grey level as alpha and cut it at 0.5, so the
glyphs stay sharp at any size.

  font1        "Normal": printable ASCII; lower case as small capitals.
  fontledbig   "Digital Led": slanted seven-segment digits, ':', '.', '-', space and
               the letters of AM / PM.

Both are the binary .fnt layout that render/fontloader.h reads, with the font size
equal to the line height. Only the Python standard library is used; the output is
byte-for-byte reproducible.
"""
import math
import os
import struct
import sys
import zlib

# --- design grid: x 0..4 (advance 5), y 0..6 cap height, baseline 0, descender -1.5 ---


def arc(cx, cy, rx, ry, a0, a1, steps=12):
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


def P(*pts):
    return [list(pts)]


UPPER = {
    'A': [[(0, 0), (2, 6), (4, 0)], [(0.7, 2), (3.3, 2)]],
    'B': [[(0, 0), (0, 6), (2.8, 6)] + arc(2.8, 4.5, 1.2, 1.5, 90, -90, 8) + [(0, 3)],
          [(0, 3), (3, 3)] + arc(3, 1.5, 1.0, 1.5, 90, -90, 8) + [(0, 0)]],
    'C': [arc(2.2, 3, 2.2, 3, 45, 315, 16)],
    'D': [[(0, 0), (0, 6), (1.8, 6)] + arc(1.8, 3, 2.2, 3, 90, -90, 14) + [(0, 0)]],
    'E': [[(4, 6), (0, 6), (0, 0), (4, 0)], [(0, 3), (3, 3)]],
    'F': [[(4, 6), (0, 6), (0, 0)], [(0, 3), (3, 3)]],
    'G': [arc(2.2, 3, 2.2, 3, 45, 340, 16) + [(4.2, 2.5), (2.5, 2.5)]],
    'H': [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    'I': [[(1, 6), (3, 6)], [(2, 6), (2, 0)], [(1, 0), (3, 0)]],
    'J': [[(4, 6), (4, 1.5)] + arc(2, 1.5, 2, 1.5, 0, -180, 10)],
    'K': [[(0, 0), (0, 6)], [(4, 6), (0, 2)], [(1.3, 3.3), (4, 0)]],
    'L': [[(0, 6), (0, 0), (4, 0)]],
    'M': [[(0, 0), (0, 6), (2, 2.5), (4, 6), (4, 0)]],
    'N': [[(0, 0), (0, 6), (4, 0), (4, 6)]],
    'O': [arc(2, 3, 2, 3, 0, 360, 20)],
    'P': [[(0, 0), (0, 6), (2.5, 6)] + arc(2.5, 4.5, 1.5, 1.5, 90, -90, 10) + [(0, 3)]],
    'Q': [arc(2, 3, 2, 3, 0, 360, 20), [(2.5, 1.5), (4.2, -0.3)]],
    'R': [[(0, 0), (0, 6), (2.5, 6)] + arc(2.5, 4.5, 1.5, 1.5, 90, -90, 10) + [(0, 3)],
          [(1.8, 3), (4, 0)]],
    'S': [arc(2, 4.5, 2, 1.5, 20, 270, 12) + arc(2, 1.5, 2, 1.5, 90, -160, 12)],
    'T': [[(0, 6), (4, 6)], [(2, 6), (2, 0)]],
    'U': [[(0, 6), (0, 2)] + arc(2, 2, 2, 2, 180, 360, 12) + [(4, 6)]],
    'V': [[(0, 6), (2, 0), (4, 6)]],
    'W': [[(0, 6), (1, 0), (2, 4), (3, 0), (4, 6)]],
    'X': [[(0, 6), (4, 0)], [(0, 0), (4, 6)]],
    'Y': [[(0, 6), (2, 3), (4, 6)], [(2, 3), (2, 0)]],
    'Z': [[(0, 6), (4, 6), (0, 0), (4, 0)]],
}

DIGITS = {
    '0': [arc(2, 3, 2, 3, 0, 360, 20), [(0.8, 1), (3.2, 5)]],
    '1': [[(0.8, 4.8), (2.2, 6), (2.2, 0)], [(0.8, 0), (3.6, 0)]],
    '2': [arc(2, 4.3, 2, 1.7, 160, -30, 10) + [(0, 0), (4, 0)]],
    '3': [arc(2, 4.6, 1.8, 1.4, 150, -90, 10), arc(2, 1.6, 2, 1.6, 90, -150, 10)],
    '4': [[(3, 0), (3, 6), (0, 2), (4, 2)]],
    '5': [[(3.8, 6), (0.4, 6), (0.2, 3.4)] + arc(2, 2, 2, 2, 120, -150, 12)],
    '6': [arc(2, 3, 2, 3, 60, 180, 6) + arc(2, 2, 2, 2, 180, 540, 16)],
    '7': [[(0, 6), (4, 6), (1.5, 0)]],
    '8': [arc(2, 4.6, 1.6, 1.4, 0, 360, 14), arc(2, 1.7, 2, 1.7, 0, 360, 16)],
    '9': [arc(2, 4, 2, 2, 0, 360, 16) + arc(2, 3, 2, 3, 0, -120, 6)],
}

PUNCT = {
    '!': [[(2, 6), (2, 1.8)], [(2, 0.2), (2, 0)]],
    '"': [[(1.3, 6), (1.3, 4.5)], [(2.7, 6), (2.7, 4.5)]],
    '#': [[(1.3, 0), (1.8, 6)], [(2.7, 0), (3.2, 6)], [(0.3, 2), (4, 2)], [(0.5, 4), (4.2, 4)]],
    '$': [arc(2, 4.3, 1.8, 1.2, 20, 270, 10) + arc(2, 1.9, 1.8, 1.2, 90, -160, 10),
          [(2, 6.5), (2, -0.5)]],
    '%': [[(0, 0), (4, 6)], arc(0.9, 5, 0.8, 0.9, 0, 360, 10), arc(3.1, 1, 0.8, 0.9, 0, 360, 10)],
    '&': [[(4, 0), (1, 4)] + arc(1.8, 4.8, 1.1, 1.1, 225, -45, 10) + [(0.3, 1.8)]
          + arc(1.6, 1.5, 1.3, 1.4, 180, 300, 6) + [(4, 2.5)]],
    "'": [[(2, 6), (2, 4.5)]],
    '(': [arc(4, 3, 2.2, 3.5, 120, 240, 10)],
    ')': [arc(0, 3, 2.2, 3.5, 60, -60, 10)],
    '*': [[(2, 5.5), (2, 2.5)], [(0.7, 4.8), (3.3, 3.2)], [(0.7, 3.2), (3.3, 4.8)]],
    '+': [[(2, 1), (2, 5)], [(0, 3), (4, 3)]],
    ',': [[(2.2, 0.4), (1.5, -1)]],
    '-': [[(0.7, 3), (3.3, 3)]],
    '.': [[(2, 0.1), (2, 0)]],
    '/': [[(0.5, -0.5), (3.5, 6.5)]],
    ':': [[(2, 4.2), (2, 4.1)], [(2, 0.1), (2, 0)]],
    ';': [[(2, 4.2), (2, 4.1)], [(2.2, 0.4), (1.5, -1)]],
    '<': [[(4, 5), (0, 3), (4, 1)]],
    '=': [[(0, 4), (4, 4)], [(0, 2), (4, 2)]],
    '>': [[(0, 5), (4, 3), (0, 1)]],
    '?': [arc(2, 4.5, 2, 1.5, 160, -60, 10) + [(2, 2.2), (2, 1.6)], [(2, 0.1), (2, 0)]],
    '@': [arc(2.2, 3, 1, 1.2, 0, 360, 12), [(3.2, 1.8)] + arc(2.2, 3, 2.2, 3, -20, 330, 18)],
    '[': [[(3, 6.5), (1.5, 6.5), (1.5, -0.5), (3, -0.5)]],
    '\\': [[(0.5, 6.5), (3.5, -0.5)]],
    ']': [[(1, 6.5), (2.5, 6.5), (2.5, -0.5), (1, -0.5)]],
    '^': [[(0.5, 4), (2, 6), (3.5, 4)]],
    '_': [[(0, -1), (4, -1)]],
    '`': [[(1.5, 6), (2.5, 5)]],
    '{': [[(3, 6.5), (2, 6)] + [(2, 3.6), (1.2, 3), (2, 2.4)] + [(2, 0), (3, -0.5)]],
    '|': [[(2, 6.5), (2, -1)]],
    '}': [[(1, 6.5), (2, 6)] + [(2, 3.6), (2.8, 3), (2, 2.4)] + [(2, 0), (1, -0.5)]],
    '~': [arc(1, 3, 1, 0.6, 180, 0, 6) + arc(3, 3, 1, 0.6, 180, 360, 6)],
}

# Seven segments on a slanted cell (x 0..4, y 0..6): a top, b top right, c bottom right,
# d bottom, e bottom left, f top left, g middle.
SEGMENTS = {
    'a': [(0.3, 6), (3.7, 6)], 'b': [(4, 5.7), (4, 3.3)], 'c': [(4, 2.7), (4, 0.3)],
    'd': [(0.3, 0), (3.7, 0)], 'e': [(0, 2.7), (0, 0.3)], 'f': [(0, 5.7), (0, 3.3)],
    'g': [(0.3, 3), (3.7, 3)],
}
LED = {
    '0': 'abcdef', '1': 'bc', '2': 'abged', '3': 'abgcd', '4': 'fgbc', '5': 'afgcd',
    '6': 'afgedc', '7': 'abc', '8': 'abcdefg', '9': 'abcdfg', 'A': 'abcefg', 'P': 'abefg',
    '-': 'g', 'E': 'adefg', 'a': 'abcefg', 'p': 'abefg',
}


def led_glyph(c):
    if c in LED:
        strokes = [SEGMENTS[s] for s in LED[c]]
    elif c in 'Mm':
        strokes = [SEGMENTS['e'], SEGMENTS['f'], SEGMENTS['b'], SEGMENTS['c'],
                   [(0.3, 6), (2, 4.2), (3.7, 6)]]
    elif c == ':':
        strokes = [[(2, 4.3), (2, 4.2)], [(2, 1.8), (2, 1.7)]]
    elif c == '.':
        strokes = [[(2, 0.1), (2, 0)]]
    else:
        strokes = []
    # The slant of a segment display.
    return [[(x + 0.18 * y, y) for x, y in s] for s in strokes]


def normal_glyph(c):
    if c in UPPER:
        return UPPER[c]
    if c in DIGITS:
        return DIGITS[c]
    if c in PUNCT:
        return PUNCT[c]
    if c.isalpha() and c.upper() in UPPER:
        # Small capitals: the upper-case strokes at x-height.
        return [[(0.4 + x * 0.8, y * 0.7) for x, y in s] for s in UPPER[c.upper()]]
    return []


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def render_glyph(strokes, cell_w, cell_h, unit, origin_x, origin_y, half_width, spread):
    """Grey levels of one cell, rows top to bottom."""
    segs = []
    for s in strokes:
        pts = [(origin_x + x * unit, origin_y - y * unit) for x, y in s]
        if len(pts) == 1:
            pts = pts * 2
        segs += [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(len(pts) - 1)]
    rows = []
    for y in range(cell_h):
        row = bytearray(cell_w)
        for x in range(cell_w):
            px, py = x + 0.5, y + 0.5
            d = min((seg_distance(px, py, *g) for g in segs), default=1e9)
            v = 0.5 + (half_width - d) / spread * 0.5
            row[x] = max(0, min(255, int(round(v * 255))))
        rows.append(row)
    return rows


def png_grey(width, height, rows):
    raw = b''.join(b'\x00' + bytes(r) for r in rows)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def block(kind, payload):
    return struct.pack('<BI', kind, len(payload)) + payload


def write_font(folder, name, chars, glyph_of, cell_w, cell_h, unit, advance_units, stroke_units):
    page_w = page_h = 512
    cols = page_w // cell_w
    assert (len(chars) + cols - 1) // cols * cell_h <= page_h, name
    page = [bytearray(page_w) for _ in range(page_h)]
    line_height = cell_h
    pad_x = (cell_w - advance_units * unit) / 2
    base_y = round(cell_h * 0.72)  # baseline inside the cell
    records = b''
    for i, c in enumerate(chars):
        cx, cy = (i % cols) * cell_w, (i // cols) * cell_h
        rows = render_glyph(glyph_of(c), cell_w, cell_h, unit, pad_x + 0.5 * unit, base_y,
                            stroke_units * unit / 2, unit * 1.2)
        for y in range(cell_h):
            page[cy + y][cx:cx + cell_w] = rows[y]
        # The whole cell is the glyph; the pen moves by the advance.
        records += struct.pack('<I7f2B', ord(c), cx, cy, cell_w, cell_h, -pad_x, 0.0,
                               advance_units * unit, 0, 15)
    # The fallback glyph: an empty cell that advances like a space.
    records += struct.pack('<I7f2B', 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, advance_units * unit, 0, 15)
    info = struct.pack('<hBBHBBBBBBBB', line_height, 0, 0, 100, 1, 1, 0, 0, 0, 0, 0, 0) + name.encode() + b'\0'
    common = struct.pack('<hhhhhBBBBB', line_height, base_y, page_w, page_h, 1, 0, 0, 0, 0, 0)
    pages = (name + '.png').encode() + b'\0'
    fnt = b'BMF\x03' + block(1, info) + block(2, common) + block(3, pages) + block(4, records)
    with open(os.path.join(folder, name + '.fnt'), 'wb') as f:
        f.write(fnt)
    with open(os.path.join(folder, name + '.png'), 'wb') as f:
        f.write(png_grey(page_w, page_h, page))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'nodedata', 'fonts')
    os.makedirs(folder, exist_ok=True)
    ascii_chars = ''.join(chr(c) for c in range(32, 127))
    write_font(folder, 'font1', ascii_chars, normal_glyph, 42, 56, 6.0, 5.6, 0.55)
    write_font(folder, 'fontledbig', ' 0123456789:.-AMPEamp', led_glyph, 60, 84, 10.0, 5.4, 0.7)


if __name__ == '__main__':
    main()
