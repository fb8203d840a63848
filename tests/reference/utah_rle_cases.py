"""Reference cases for Utah RLE images.

netpbm's pnmtorle writes the plain files; the small encoder below writes
what it does not: colour maps, a background colour that skipped pixels and
lines fall back to, and long operation forms. Its output goes through
ImageMagick and netpbm's rletopnm alike."""

import struct
from collections import Counter
from typing import List, Optional, Sequence, Tuple

from harness import Case, Write, magick, piped, transformed

NAME = "utah_rle"
EXTENSION = "rle"
# "RLE" is first of all the bitmap format's extension.
FORMAT = "Utah RLE"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
GREY = PLASMA + ["-colorspace", "gray"]
# Flat areas on a common background, wider than a short operand reaches.
SHAPES = ["-size", "300x31", "xc:white", "+antialias", "-fill", "red", "-draw", "circle 150,15 150,4",
          "-fill", "blue", "-draw", "rectangle 3,3 9,27", "-fill", "white", "-draw", "rectangle 0,12 299,14",
          "-depth", "8"]
NETPBM = ["rletopnm"]


def describe(data: bytes) -> dict:
    if len(data) < 15:
        return {}
    magic, _, _, width, height, flags, channels, bits, map_channels, map_log2 = struct.unpack_from("<HHHHHBBBBB", data)
    return {"magic": magic == 0xCC52, "width": width, "height": height, "flags": flags, "channels": channels,
            "bits": bits, "mapChannels": map_channels}


def read_ppm(data: bytes) -> Tuple[int, int, List[Tuple[int, int, int]]]:
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", "needs an 8-bit raw pixmap"
    width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
    return width, height, [tuple(pixels[i:i + 3]) for i in range(0, width * height * 3, 3)]


class Operations:
    def __init__(self):
        self.out = bytearray()

    def op(self, code: int, operand: int) -> None:
        if operand > 255:
            self.out += bytes([code | 0x40, 0]) + struct.pack("<H", operand)
        else:
            self.out += bytes([code, operand])

    def samples(self, values: Sequence[int]) -> None:
        i = 0
        while i < len(values):
            n = 1
            while i + n < len(values) and values[i + n] == values[i]:
                n += 1
            if n >= 4:
                self.op(6, n - 1)
                self.out += struct.pack("<H", values[i])
            else:
                self.op(5, n - 1)
                self.out += bytes(values[i:i + n]) + (b"\0" if n % 2 else b"")
            i += n


def encode(width: int, height: int, rows: List[List[Tuple[int, ...]]], background: Optional[Tuple[int, ...]],
           color_map: Optional[List[Tuple[int, int, int]]]) -> bytes:
    """Rows bottom first, each pixel a tuple of channel values. Pixels equal
    to the background are skipped; so are whole rows of it."""
    channels = len(rows[0][0])
    flags = 0x02 if background is None else 0x01
    header = struct.pack("<HHHHHBBBBB", 0xCC52, 0, 0, width, height, flags, channels, 8,
                         3 if color_map else 0, 8 if color_map else 0)
    if background is None:
        header += b"\0"
    else:
        header += bytes(background) + (b"\0" if channels % 2 == 0 else b"")
    if color_map:
        entries = color_map + [(0, 0, 0)] * (256 - len(color_map))
        for channel in range(3):
            header += b"".join(struct.pack("<H", entry[channel] << 8) for entry in entries)
    ops = Operations()
    pending_lines = 0
    for row in rows:
        if background is not None and all(pixel == background for pixel in row):
            pending_lines += 1
            continue
        if pending_lines:
            ops.op(1, pending_lines)
        pending_lines = 1
        for channel in range(channels):
            ops.op(2, channel)
            x = 0
            while x < width:
                if background is not None and row[x] == background:
                    start = x
                    while x < width and row[x] == background:
                        x += 1
                    ops.op(3, x - start)
                    continue
                start = x
                while x < width and (background is None or row[x] != background):
                    x += 1
                ops.samples([pixel[channel] for pixel in row[start:x]])
    ops.out += bytes([7, 0])
    return header + bytes(ops.out)


def rows_bottom_first(width: int, height: int, pixels: List[Tuple[int, ...]]) -> List[List[Tuple[int, ...]]]:
    return [pixels[(height - 1 - y) * width:(height - y) * width] for y in range(height)]


def with_background(data: bytes) -> bytes:
    width, height, pixels = read_ppm(data)
    background = Counter(pixels).most_common(1)[0][0]
    return encode(width, height, rows_bottom_first(width, height, pixels), background, None)


def with_color_map(data: bytes) -> bytes:
    width, height, pixels = read_ppm(data)
    colors = sorted(set(pixels), key=lambda c: -pixels.count(c))
    index = {color: i for i, color in enumerate(colors)}
    indexed = [(index[pixel],) for pixel in pixels]
    return encode(width, height, rows_bottom_first(width, height, indexed), (0,), colors)



WRITE = Write({}, {"flags": 0x02})

CASES = [
    Case("RGB netpbm", piped(PLASMA, ["pnmtorle"]), {"channels": 3, "flags": 0x0A}, {"bitCode": 24,
         "compression": "Run Length Encoding"}, writes=[WRITE]),
    Case("grey netpbm", piped(GREY, ["ppmtopgm"], ["pnmtorle"]), {"channels": 1, "mapChannels": 0}, {"bitCode": 8},
         writes=[WRITE], via=NETPBM),
    Case("RGB background", transformed(magick(*SHAPES, coder="PPM"), with_background), {"channels": 3, "flags": 0x01},
         writes=[WRITE]),
    Case("colour map background", transformed(magick(*SHAPES, coder="PPM"), with_color_map),
         {"channels": 1, "mapChannels": 3, "flags": 0x01}, {"bitCode": 8}, writes=[WRITE], via=NETPBM),
    Case("colour map", transformed(magick(*PLASMA, "-colors", "60", coder="PPM"), with_color_map),
         {"mapChannels": 3}, writes=[WRITE], via=NETPBM),
    Case("RGB background read by netpbm", transformed(magick(*SHAPES, coder="PPM"), with_background), {"flags": 0x01},
         writes=[WRITE], via=NETPBM),
]
