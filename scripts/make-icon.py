#!/usr/bin/env python3
"""Makes icons/icon.ico, the Windows icon group of the program, from the front end's
512-pixel RGBA icon: images of 16, 24, 32, 48, 64 and 256 pixels at 32 bits per pixel
(the small ones as bitmaps with an empty mask, 256 as PNG, as Windows keeps them).
Standard library only; run again when pages/src/assets/icon.png changes.
Usage: scripts/make-icon.py [source.png] [target.ico]"""
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIZES = [16, 24, 32, 48, 64, 256]


def read_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise SystemExit("expected 8-bit RGBA without interlacing")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        previous = line
    return width, height, rows


def scaled(width, rows, size):
    """Area average with premultiplied alpha, so transparent edges do not darken."""
    step = width / size
    out = []
    for y in range(size):
        line = bytearray()
        y0, y1 = int(y * step), max(int((y + 1) * step), int(y * step) + 1)
        for x in range(size):
            x0, x1 = int(x * step), max(int((x + 1) * step), int(x * step) + 1)
            r = g = b = a = n = 0
            for yy in range(y0, y1):
                row = rows[yy]
                for xx in range(x0, x1):
                    pr, pg, pb, pa = row[xx * 4:xx * 4 + 4]
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
                    n += 1
            line += bytes((r // a, g // a, b // a, a // n) if a else (0, 0, 0, 0))
        out.append(line)
    return out


def png_bytes(size, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes(c for i in range(0, len(row), 4) for c in (row[i + 2], row[i + 1], row[i], row[i + 3]))
        for row in reversed(rows))
    mask = b"\x00" * (((size + 31) // 32) * 4 * size)
    return header + pixels + mask


def main():
    source = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "pages/src/assets/icon.png"
    target = Path(sys.argv[2]) if len(sys.argv) > 2 else ROOT / "icons/icon.ico"
    width, height, rows = read_png(source.read_bytes())
    if width != height:
        raise SystemExit("expected a square icon")
    images = []
    for size in SIZES:
        small = scaled(width, rows, size)
        images.append((size, png_bytes(size, small) if size == 256 else dib_bytes(size, small)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        body += image
    target.write_bytes(directory + body)


if __name__ == "__main__":
    main()
