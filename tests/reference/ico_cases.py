"""Reference cases for Windows icons.

ImageMagick writes the icons (several sizes, palettes, alpha, a 256-pixel
image) and decodes them for comparison; what vistrel writes must decode the
same in ImageMagick. Fully transparent pixels are made black first, since a
written icon keeps no colour under its mask. ImageMagick 6.9.11 (Debian 12
from deb12u17 on) writes the 256-pixel image as a bitmap, so the framework
recompresses it as PNG, as icon editors store it."""

import struct
import zlib

from harness import Case, Write, magick, transformed

NAME = "ico"
EXTENSION = "ico"

PLASMA = ["-seed", "3", "-size", "48x48", "plasma:", "-depth", "8"]
# Alpha from 0 to 255 across the picture, and a transparent corner.
BLACKEN = ["-background", "black", "-alpha", "background"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i<6&&j<6?0:i/w", "+channel"] + BLACKEN
SIZES = ["(", "+clone", "-resize", "32x32", ")", "(", "+clone", "-resize", "16x16", ")"]


def describe(data: bytes) -> dict:
    if len(data) < 6:
        return {}
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    facts = {"type": kind, "count": count, "bits": [], "png": [], "widths": []}
    for i in range(count):
        if 6 + 16 * i + 16 > len(data):
            return facts
        width, _, _, _, planes, bits, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        facts["widths"].append(width)
        facts["png"].append(data[offset:offset + 4] == b"\x89PNG")
        facts["bits"].append(bits if kind == 1 else None)
        if i == 0:
            facts["fields"] = (planes, bits)
    return facts


def png_rgba(width: int, height: int, rows: list) -> bytes:
    """An 8-bit RGBA PNG of the given top-down rows (RGBA bytes)."""

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + row for row in rows))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def png_256(data: bytes) -> bytes:
    """The icon with its 256-pixel 32-bit bitmaps stored as PNG."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:6 + 16 * i + 16]
        size, offset = struct.unpack_from("<II", entry, 8)
        image = data[offset:offset + size]
        width, bits = entry[0], struct.unpack_from("<H", entry, 6)[0]
        if width == 0 and bits == 32 and image[:4] != b"\x89PNG":
            header = struct.unpack_from("<I", image, 0)[0]
            stride = 256 * 4
            rows = []
            for y in range(255, -1, -1):  # bottom-up BGRA
                row = image[header + y * stride:header + (y + 1) * stride]
                rows.append(b"".join(row[x + 2:x + 3] + row[x + 1:x + 2] + row[x:x + 1] + row[x + 3:x + 4]
                                     for x in range(0, stride, 4)))
            image = png_rgba(256, 256, rows)
        images.append((entry[:8], image))
    out = bytearray(struct.pack("<HHH", 0, kind, count))
    offset = 6 + 16 * count
    for head, image in images:
        out += head + struct.pack("<II", len(image), offset)
        offset += len(image)
    for _, image in images:
        out += image
    return bytes(out)


CASES = [
    Case("three sizes with alpha", magick(*PLASMA, *ALPHA, *SIZES, *BLACKEN, coder="ICO"),
         {"type": 1, "count": 3, "widths": [48, 32, 16], "bits": [32, 32, 32]},
         {"bitCode": 32, "transparency": 3, "sizeVariant": True}, pages=3,
         writes=[Write({}, {"count": 3, "widths": [48, 32, 16], "fields": (32, 32)})]),
    Case("16 colours", magick(*PLASMA, "-colors", "16", coder="ICO"), {"count": 1, "bits": [4]},
         {"bitCode": 4, "transparency": 2}, writes=[Write({}, {"bits": [4]})]),
    Case("200 colours", magick(*PLASMA, "-colors", "200", coder="ICO"), {"count": 1, "bits": [8]},
         {"bitCode": 8}, writes=[Write({}, {"bits": [8]})]),
    Case("two colours", magick(*PLASMA, "-monochrome", "-colors", "2", coder="ICO"), {"count": 1},
         writes=[Write()]),
    Case("png compressed",
         transformed(magick("-seed", "3", "-size", "256x256", "plasma:", "-depth", "8", *ALPHA, coder="ICO"), png_256),
         {"count": 1, "png": [True], "widths": [0]}, {"bitCode": 32, "transparency": 3, "width": 256},
         writes=[Write({}, {"png": [False], "widths": [0], "bits": [32]})]),
    Case("png among bitmaps",
         transformed(magick("-seed", "3", "-size", "256x256", "plasma:", "-depth", "8", *ALPHA,
                            "(", "+clone", "-resize", "32x32", ")", *BLACKEN, coder="ICO"), png_256),
         {"count": 2, "png": [True, False]}, pages=2, writes=[Write({}, {"count": 2, "png": [False, False]})]),
]
