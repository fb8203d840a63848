"""Reference cases for Windows cursors. ImageMagick writes its cursors with the
icon type, so its icons are turned into cursors here (type 2, a hot spot in
each entry); ImageMagick decodes them for comparison, and vistrel's cursors,
with and without hot-spot options, must decode the same."""

import struct

from harness import Case, Write, magick, transformed

from ico_cases import ALPHA, describe  # noqa: F401 (describe serves this table too)

NAME = "cur"
EXTENSION = "cur"

PLASMA = ["-seed", "9", "-size", "32x32", "plasma:", "-depth", "8"]


def as_cursor(data: bytes) -> bytes:
    cursor = bytearray(data)
    struct.pack_into("<H", cursor, 2, 2)
    for i in range(struct.unpack_from("<H", cursor, 4)[0]):
        struct.pack_into("<HH", cursor, 6 + 16 * i + 4, 3, 4)
    return bytes(cursor)


def cursor(*args: str):
    return transformed(magick(*args, coder="ICO"), as_cursor)


CASES = [
    Case("32-bit with alpha", cursor(*PLASMA, *ALPHA), {"type": 2, "count": 1, "fields": (3, 4)},
         {"bitCode": 32, "transparency": 3},
         writes=[Write({}, {"type": 2, "fields": (0, 0)}),
                 Write({"HotSpot X": "5", "HotSpot Y": "7"}, {"type": 2, "fields": (5, 7)})]),
    Case("16 colours, two sizes", cursor(*PLASMA, "-colors", "16", "(", "+clone", "-resize", "16x16", ")"),
         {"type": 2, "count": 2}, {"bitCode": 4}, pages=2,
         writes=[Write({"HotSpot X": "31"}, {"count": 2, "fields": (31, 0)})]),
]
