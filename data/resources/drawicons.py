#!/usr/bin/env python3
"""Draws the application's own icon pictures into data/resources/png/.

Each picture is described once in unit coordinates (0..1 across the picture) and rasterised at
its size in points and at twice that for screens with a backing scale of 2 ("name@2x.png").
Only the Python standard library is used, and the output is the same on every run, so the PNG
files in the repository can be checked against this script:

    python3 data/resources/drawicons.py            # writes the pictures
    python3 data/resources/drawicons.py --check    # fails when a checked-in picture differs

Pictures:
  318  the product icon: a microphone on a rounded violet square, sound waves beside it
  326  volume slider, low end: a speaker without waves
  327  volume slider, high end: a speaker with three waves
  329  volume slider in its second look, low end: a microphone, small
  330  volume slider in its second look, high end: a microphone with waves
  323  the Help menu's "like" item: a white heart on a rounded blue square
  324  the Help menu's "follow" item: a white speech bubble on a rounded light-blue square
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # samples per pixel along each axis


# ---- Shapes: each answers whether a point (unit coordinates) lies inside.

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def arc(cx, cy, r, width, a0, a1):
    """A ring of the given width around radius r, between angles a0 and a1 (degrees, 0 = right,
    counter-clockwise with y pointing up on screen), with round ends."""
    r_in, r_out = r - width / 2, r + width / 2
    ends = [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a))) for a in (a0, a1)]

    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        for ex, ey in ends:
            if (x - ex) ** 2 + (y - ey) ** 2 <= (width / 2) ** 2:
                return True
        if d2 < r_in * r_in or d2 > r_out * r_out:
            return False
        a = (math.degrees(math.atan2(cy - y, x - cx)) - a0) % 360.0
        return a <= a1 - a0
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# ---- Paints: a colour (r, g, b, a) for a point inside a shape.

def solid(r, g, b, a=255):
    return lambda x, y: (r, g, b, a)


def vertical_gradient(top, bottom):
    def paint(x, y):
        t = min(max(y, 0.0), 1.0)
        return tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(4))
    return paint


# ---- Pictures: lists of (shape, paint) layers, painted in order.

def microphone(cx, top, width, height, colour, stand=True):
    """A capsule microphone centred at cx, its head from `top`, with its stand below."""
    r = width / 2
    head = rounded_rect(cx - r, top, cx + r, top + height, r)
    layers = [(head, colour)]
    if stand:
        bottom = top + height
        cradle = arc(cx, top + height - r, r * 1.55, width * 0.22, 200, 340)
        post = rounded_rect(cx - width * 0.11, bottom + r * 0.45, cx + width * 0.11, bottom + r * 1.1, width * 0.05)
        foot = rounded_rect(cx - r * 1.1, bottom + r * 1.0, cx + r * 1.1, bottom + r * 1.25, width * 0.1)
        layers.append((union(cradle, post, foot), colour))
    return layers


def speaker(colour):
    body = polygon([(0.06, 0.38), (0.26, 0.38), (0.50, 0.14), (0.50, 0.86), (0.26, 0.62), (0.06, 0.62)])
    return [(body, colour)]


def product_icon():
    back = rounded_rect(0.04, 0.04, 0.96, 0.96, 0.2)
    layers = [(back, vertical_gradient((142, 92, 230, 255), (72, 44, 160, 255)))]
    white = solid(255, 255, 255)
    layers += microphone(0.5, 0.18, 0.24, 0.38, white)
    for r, alpha in ((0.27, 255), (0.37, 170)):
        layers.append((arc(0.5, 0.42, r, 0.045, -40, 40), solid(255, 255, 255, alpha)))
        layers.append((arc(0.5, 0.42, r, 0.045, 140, 220), solid(255, 255, 255, alpha)))
    return layers


def volume_low():
    return speaker(solid(96, 96, 96))


def volume_high():
    grey = solid(96, 96, 96)
    layers = speaker(grey)
    for r in (0.16, 0.29, 0.42):
        layers.append((arc(0.50, 0.50, r, 0.075, -48, 48), grey))
    return layers


def mic_low():
    return microphone(0.5, 0.20, 0.26, 0.34, solid(96, 96, 96))


def mic_high():
    grey = solid(96, 96, 96)
    layers = microphone(0.5, 0.12, 0.30, 0.40, grey)
    for r in (0.27, 0.40):
        layers.append((arc(0.5, 0.32, r, 0.07, -40, 40), grey))
        layers.append((arc(0.5, 0.32, r, 0.07, 140, 220), grey))
    return layers


def like_item():
    back = rounded_rect(0.02, 0.02, 0.98, 0.98, 0.2)
    heart = union(circle(0.35, 0.40, 0.17), circle(0.65, 0.40, 0.17),
                  polygon([(0.19, 0.46), (0.81, 0.46), (0.50, 0.80)]))
    return [(back, solid(59, 89, 152)), (heart, solid(255, 255, 255))]


def follow_item():
    back = rounded_rect(0.02, 0.02, 0.98, 0.98, 0.2)
    bubble = union(rounded_rect(0.18, 0.22, 0.82, 0.64, 0.12), polygon([(0.30, 0.60), (0.46, 0.60), (0.28, 0.80)]))
    return [(back, solid(29, 161, 242)), (bubble, solid(255, 255, 255))]


PICTURES = {
    "318": (64, product_icon),
    "326": (23, volume_low),
    "327": (23, volume_high),
    "329": (23, mic_low),
    "330": (23, mic_high),
    "323": (16, like_item),
    "324": (16, follow_item),
}


# ---- Rasterising and writing

def render(size, layers):
    """Straight RGBA rows of a size x size picture, each pixel the average of its samples."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied sum
            for sy in range(SAMPLES):
                y = (py * SAMPLES + sy + 0.5) * step
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    r = g = b = a = 0.0
                    for shape, paint in layers:
                        if shape(x, y):
                            cr, cg, cb, ca = paint(x, y)
                            ca /= 255.0
                            # Source over, premultiplied.
                            r = cr * ca + r * (1 - ca)
                            g = cg * ca + g * (1 - ca)
                            b = cb * ca + b * (1 - ca)
                            a = ca + a * (1 - ca)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha <= 0:
                row += b"\0\0\0\0"
                continue
            row += bytes([min(255, round(acc[i] / n / alpha)) for i in range(3)] + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def store(pictures, check, script):
    """Writes each (path, PNG data) of `pictures`, or with `check` only compares; 1 when a picture
    differs from what `script` draws."""
    differ = []
    for path, data in pictures:
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        differ.append(path)
            except OSError:
                differ.append(path)
            continue
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    if differ:
        print("pictures that differ from what %s draws: %s" % (script, ", ".join(differ)), file=sys.stderr)
        return 1
    return 0


def main():
    check = "--check" in sys.argv[1:]
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png")
    os.makedirs(folder, exist_ok=True)

    def pictures():
        for name, (points, draw) in sorted(PICTURES.items()):
            layers = draw()
            for suffix, scale in (("", 1), ("@2x", 2)):
                size = points * scale
                yield os.path.join(folder, name + suffix + ".png"), png(size, render(size, layers))
    return store(pictures(), check, "drawicons.py")


if __name__ == "__main__":
    sys.exit(main())
