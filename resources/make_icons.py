#!/usr/bin/env python3
"""Draws the dialog icons and writes them as .ico files.

    make_icons.py OUTDIR

MAINICON (a setup box with an arrow): 16x16 and 32x32 in 16 colours, 32x32
in 256 colours. PSWICON (a padlock): 32x32 and 16x16 in 16 colours.
PACKICON (a tied parcel): 32x32 in 16 colours. INET_SETUP_ICON (a globe with a
download arrow): 16x16 and 32x32 in 16 colours, 32x32 in 256 colours.
ITEM_ICON (a box with an arrow into it): 16x16 in 16 and in 256 colours.

Shapes are given on a 32x32 grid and sampled at pixel centres, so one
drawing serves every size. Images are palette bitmaps with an AND mask, the
form every Windows version reads.
"""
import os
import struct
import sys

# The 16 standard VGA colours (index: r, g, b).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, YELLOW, BLUE, \
    FUCHSIA, AQUA, WHITE = range(16)


def rect(x0, y0, x1, y1, colour):
    return ("rect", (x0, y0, x1, y1), colour)


def poly(points, colour):
    return ("poly", points, colour)


def ring(cx, cy, r0, r1, colour, top_only=False):
    return ("ring", (cx, cy, r0, r1, top_only), colour)


def inside(shape, x, y):
    kind, geometry, _ = shape
    if kind == "rect":
        x0, y0, x1, y1 = geometry
        return x0 <= x < x1 and y0 <= y < y1
    if kind == "ring":
        cx, cy, r0, r1, top_only = geometry
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return r0 * r0 <= d2 < r1 * r1 and (not top_only or y <= cy)
    # Even-odd rule.
    result = False
    points = geometry
    for i in range(len(points)):
        (xa, ya), (xb, yb) = points[i], points[i - 1]
        if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
            result = not result
    return result


def outlined(shape, border=BLACK, width=1.0):
    """The shape drawn in border colour, then shrunk by width in its colour."""
    kind, geometry, colour = shape
    if kind == "rect":
        x0, y0, x1, y1 = geometry
        return [rect(x0, y0, x1, y1, border), rect(x0 + width, y0 + width, x1 - width, y1 - width, colour)]
    return [(kind, geometry, border), shape]


# Drawings on the 32x32 grid; later shapes paint over earlier ones.
def main_icon():
    shapes = []
    shapes += [poly([(3, 11), (16, 5), (29, 11), (16, 17)], BLACK),
               poly([(5, 11), (16, 6.2), (27, 11), (16, 15.8)], YELLOW)]             # lid
    shapes += [poly([(3, 11), (16, 17), (16, 30), (3, 24)], BLACK),
               poly([(4.2, 13), (15, 18), (15, 28.3), (4.2, 23.2)], OLIVE)]          # left face
    shapes += [poly([(16, 17), (29, 11), (29, 24), (16, 30)], BLACK),
               poly([(17, 18), (27.8, 13), (27.8, 23.2), (17, 28.3)], YELLOW)]       # right face
    shapes += [poly([(12, 0), (20, 0), (20, 6), (24, 6), (16, 14), (8, 6), (12, 6)], BLACK),
               poly([(13, 1), (19, 1), (19, 7), (21.6, 7), (16, 12.6), (10.4, 7), (13, 7)], LIME)]  # arrow
    return shapes


def password_icon():
    shapes = []
    shapes += [ring(16, 14, 5, 10, BLACK, top_only=True), ring(16, 14, 6, 9, SILVER, top_only=True)]  # shackle
    shapes += [rect(6, 11, 10, 16, BLACK), rect(22, 11, 26, 16, BLACK),
               rect(7, 12, 9, 16, SILVER), rect(23, 12, 25, 16, SILVER)]
    shapes += outlined(rect(4, 15, 28, 31, YELLOW), BLACK, 1.5)                              # body
    shapes += [rect(5.5, 16.5, 26.5, 18.5, WHITE)]                                           # shine
    shapes += [ring(16, 22, 0, 3, BLACK), poly([(14.5, 23), (17.5, 23), (18.5, 28), (13.5, 28)], BLACK)]  # keyhole
    return shapes


def pack_icon():
    shapes = []
    shapes += outlined(rect(3, 9, 29, 30, MAROON), BLACK, 1.5)                               # parcel
    shapes += [rect(4.5, 10.5, 27.5, 14, OLIVE)]                                             # top edge
    shapes += [rect(14, 9, 18, 30, WHITE), rect(3, 17.5, 29, 21, WHITE)]                     # string
    shapes += [ring(12, 6, 2, 4.5, WHITE), ring(20, 6, 2, 4.5, WHITE)]                       # bow
    shapes += [rect(14, 6, 18, 10, WHITE)]
    return shapes


def inet_setup_icon():
    shapes = []
    shapes += [ring(15, 15, 0, 13, BLACK), ring(15, 15, 0, 12, TEAL)]                     # globe
    shapes += [ring(15, 15, 11, 12, NAVY), rect(3, 14.5, 27, 15.5, NAVY),
               rect(14.5, 3, 15.5, 27, NAVY), ring(15, 15, 6, 7, NAVY)]                   # grid
    shapes += [poly([(4, 10), (12, 6), (14, 12), (8, 16)], GREEN),
               poly([(17, 18), (24, 16), (22, 24), (18, 25)], GREEN)]                     # land
    shapes += [poly([(20, 12), (27, 12), (27, 21), (31, 21), (23.5, 31), (16, 21), (20, 21)], BLACK),
               poly([(21, 13), (26, 13), (26, 22), (29, 22), (23.5, 29.5), (18, 22), (21, 22)], YELLOW)]  # arrow
    return shapes


def item_icon():
    shapes = []
    shapes += outlined(rect(4, 10, 28, 29, OLIVE), BLACK, 2)                               # box
    shapes += [rect(6, 12, 26, 16, YELLOW)]                                                # lid edge
    shapes += [poly([(12, 2), (20, 2), (20, 8), (24, 8), (16, 16), (8, 8), (12, 8)], BLUE)]  # arrow in
    return shapes


def shade_256(shapes):
    """The 256-colour palette: the VGA colours, then every colour of the
    drawing in eight shades from light (top left) to dark (bottom right)."""
    palette = list(VGA)
    palette += [(0, 0, 0)] * (256 - len(palette))
    base = sorted({colour for _, _, colour in shapes})
    slots = {}
    for i, colour in enumerate(base):
        r, g, b = VGA[colour]
        for step in range(8):
            factor = 1.25 - step * 0.08
            slot = 16 + i * 8 + step
            palette[slot] = tuple(min(255, int(c * factor)) for c in (r, g, b))
            slots[(colour, step)] = slot
    return palette, slots


def render(shapes, size, depth):
    """Rows of palette indices (None = transparent), top row first."""
    palette, slots = (VGA, None) if depth == 4 else shade_256(shapes)
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = (px + 0.5) * scale, (py + 0.5) * scale
            pixel = None
            for shape in shapes:
                if inside(shape, x, y):
                    pixel = shape[2]
            if pixel is not None and slots is not None and pixel != BLACK:
                step = min(7, int((x + y) / 64 * 8))
                pixel = slots[(pixel, step)]
            row.append(pixel)
        rows.append(row)
    return rows, palette


def image_bytes(rows, palette, depth):
    size = len(rows)
    colours = 1 << depth
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0, 0, 0, 0, 0, 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette[:colours])
    pal += b"\0" * (4 * colours - len(pal))
    xor_stride = ((size * depth + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, pixel in enumerate(row):
            index = 0 if pixel is None else pixel
            if depth == 4:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                line[x] = index
            if pixel is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    return header + pal + bytes(xor) + bytes(mask)


def write_ico(path, shapes, formats):
    images = []
    for size, depth in formats:
        rows, palette = render(shapes, size, depth)
        images.append((size, depth, image_bytes(rows, palette, depth)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, depth, data in images:
        colour_count = 16 if depth == 4 else 0
        out += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, depth, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, _, data in images)
    with open(path, "wb") as f:
        f.write(out)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(outdir, exist_ok=True)
    write_ico(os.path.join(outdir, "mainicon.ico"), main_icon(), [(16, 4), (32, 4), (32, 8)])
    write_ico(os.path.join(outdir, "pswicon.ico"), password_icon(), [(32, 4), (16, 4)])
    write_ico(os.path.join(outdir, "packicon.ico"), pack_icon(), [(32, 4)])
    write_ico(os.path.join(outdir, "inetsetup.ico"), inet_setup_icon(), [(16, 4), (32, 4), (32, 8)])
    write_ico(os.path.join(outdir, "itemicon.ico"), item_icon(), [(16, 4), (16, 8)])


if __name__ == "__main__":
    main()
