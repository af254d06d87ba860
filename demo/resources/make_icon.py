#!/usr/bin/env python3
"""Writes KestrapodDlg.ico: the application icon, a crosshair over a target,
at 32x32 and 16x16 pixels in 16 colours each. Run it again after changing the
picture; the build uses the .ico committed beside it."""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, WHITE, RED, BLUE, GREY = 0, 4, 15, 9, 12, 7


def picture(size):
    """Rows of palette indexes, top row first; None is transparent."""
    centre = (size - 1) / 2.0
    outer = size / 2.0 - 0.5
    ring = max(1.0, size / 16.0)
    gap = size // 8
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = x - centre, y - centre
            distance = (dx * dx + dy * dy) ** 0.5
            on_vertical = abs(dx) < 1 and abs(dy) > gap
            on_horizontal = abs(dy) < 1 and abs(dx) > gap
            if distance > outer:
                row.append(None)
            elif on_vertical or on_horizontal:
                row.append(BLACK)
            elif abs(distance - outer * 0.72) < ring:
                row.append(RED)
            elif distance < gap:
                row.append(BLUE)
            elif distance > outer - ring:
                row.append(NAVY)
            else:
                row.append(WHITE)
        pixels.append(row)
    return pixels


def image(size):
    """One icon image: a BITMAPINFOHEADER of doubled height, the palette,
    4-bit colour rows and 1-bit mask rows, both bottom row first."""
    pixels = picture(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_rows = []
    and_rows = []
    for row in reversed(pixels):
        colour = bytearray()
        for x in range(0, size, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            colour.append(hi << 4 | lo)
        while len(colour) % 4:
            colour.append(0)
        xor_rows.append(bytes(colour))
        mask = bytearray((size + 7) // 8)
        for x, value in enumerate(row):
            if value is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        while len(mask) % 4:
            mask.append(0)
        and_rows.append(bytes(mask))
    return header + palette + b''.join(xor_rows) + b''.join(and_rows)


def icon_file(sizes):
    images = [image(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    target = sys.argv[1] if len(sys.argv) > 1 else 'KestrapodDlg.ico'
    with open(target, 'wb') as f:
        f.write(icon_file([32, 16]))
