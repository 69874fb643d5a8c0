#!/usr/bin/env python3
"""Draws the application icon and writes icons/: icon.ico (16, 32, 128 and 256 px; the
256 px image stored as PNG), 32x32.png, 128x128.png, 128x128@2x.png, icon.icns and the same
drawing as a scalable image, vellorin.svg.

The artwork is drawn here, from code: a deep blue disc with a light ring and a curved
marker stroke across it. Run it again after changing the drawing; its output is committed."""
import math
import os
import struct
import sys
import zlib

# The drawing, in parts of the icon's size: the disc's radius, the ring's width, the stroke (a
# quadratic curve from lower left to upper right: start, control point, end) and its width.
DISC_RADIUS = 0.47
RING_WIDTH = 0.06
STROKE = ((0.22, 0.70), (0.45, 0.25), (0.80, 0.34))
STROKE_WIDTH = 0.085
DISC_COLOUR, RING_COLOUR, STROKE_COLOUR = (22, 48, 110), (120, 170, 255), (255, 200, 40)

def draw(size):
    """RGBA rows, top first, for a square icon of `size` pixels (4x4 supersampling)."""
    ss = 4
    rows = []
    c = size / 2.0
    r_disc = size * DISC_RADIUS
    ring_w = max(1.0, size * RING_WIDTH)
    p0, p1, p2 = STROKE
    pts = []
    for i in range(64 + 1):
        t = i / 64
        x = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
        y = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
        pts.append((x * size, y * size))
    stroke_w = max(1.2, size * STROKE_WIDTH)

    def seg_dist(px, py):
        best = 1e9
        for (ax, ay), (bx, by) in zip(pts, pts[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
            qx, qy = ax + t * dx, ay + t * dy
            best = min(best, math.hypot(px - qx, py - qy))
        return best

    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    px = x + (sx + 0.5) / ss
                    py = y + (sy + 0.5) / ss
                    d = math.hypot(px - c, py - c)
                    if d > r_disc:
                        continue
                    col = DISC_COLOUR
                    if d > r_disc - ring_w:
                        col = RING_COLOUR
                    if seg_dist(px, py) <= stroke_w / 2:
                        col = STROKE_COLOUR
                    acc[0] += col[0]
                    acc[1] += col[1]
                    acc[2] += col[2]
                    acc[3] += 255
            n = ss * ss
            a = acc[3] / n
            if a > 0:
                cov = acc[3] / 255.0
                row += bytes([round(acc[0] / cov), round(acc[1] / cov), round(acc[2] / cov), round(a)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return rows

def png(size, rows):
    raw = b"".join(b"\x00" + r for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def bmp_entry(size, rows):
    """A 32-bit icon image: BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            pixels += bytes([r[i + 2], r[i + 1], r[i], r[i + 3]])
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        bits = bytearray(mask_row)
        for x in range(size):
            if r[x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)

def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body

def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body

def svg():
    """The same drawing as a scalable image on a 256 unit square: the ring is the disc's edge
    drawn as a circle's stroke, the marker stroke has round ends as the pixels' distance test
    gives them."""
    size = 256
    def num(v):
        return ("%.2f" % v).rstrip("0").rstrip(".")
    def colour(rgb):
        return "#%02x%02x%02x" % rgb
    c = size / 2
    r = size * DISC_RADIUS
    ring = size * RING_WIDTH
    (x0, y0), (x1, y1), (x2, y2) = [(x * size, y * size) for x, y in STROKE]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '  <circle cx="%s" cy="%s" r="%s" fill="%s"/>\n'
            '  <circle cx="%s" cy="%s" r="%s" fill="none" stroke="%s" stroke-width="%s"/>\n'
            '  <path d="M %s %s Q %s %s %s %s" fill="none" stroke="%s" stroke-width="%s" stroke-linecap="round"/>\n'
            '</svg>\n') % (
        size, size, size, size,
        num(c), num(c), num(r), colour(DISC_COLOUR),
        num(c), num(c), num(r - ring / 2), colour(RING_COLOUR), num(ring),
        num(x0), num(y0), num(x1), num(y1), num(x2), num(y2), colour(STROKE_COLOUR), num(size * STROKE_WIDTH))

def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(root, exist_ok=True)
    drawn = {s: draw(s) for s in (16, 32, 128, 256)}
    pngs = {s: png(s, drawn[s]) for s in drawn}
    images = [(16, bmp_entry(16, drawn[16])), (32, bmp_entry(32, drawn[32])),
              (128, bmp_entry(128, drawn[128])), (256, pngs[256])]
    files = {
        "icon.ico": ico(images),
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns([(b"ic07", pngs[128]), (b"ic08", pngs[256])]),
        "vellorin.svg": svg().encode(),
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return 0

if __name__ == "__main__":
    sys.exit(main())
