"""Reference cases for ZSoft multi-page files: ImageMagick writes pages of
different depths, and every page is compared."""

import struct

from harness import Case, Write, magick

NAME = "dcx"
EXTENSION = "dcx"

PAGES = ["-seed", "7", "-size", "37x23", "plasma:",
         "(", "-size", "301x40", "gradient:navy-gold", "-colors", "40", ")",
         "(", "-size", "20x9", "xc:white", "-fill", "black", "-draw", "line 0,0 19,8", "-colors", "2", ")"]


def describe(data: bytes) -> dict:
    if len(data) < 8 or struct.unpack_from("<I", data, 0)[0] != 0x3ADE68B1:
        return {}
    offsets = []
    for at in range(4, min(len(data), 4 + 4 * 1024), 4):
        offset = struct.unpack_from("<I", data, at)[0]
        if offset == 0:
            break
        offsets.append(offset)
    encodings = [data[offset + 2] for offset in offsets if offset + 3 < len(data)]
    return {"pages": len(offsets), "encodings": encodings}


CASES = [
    Case("three pages", magick(*PAGES, coder="DCX"), {"pages": 3}, {"bitCode": 24}, pages=3,
         writes=[Write({}, {"pages": 3, "encodings": [1, 1, 1]}), Write({"RLE": "0"}, {"encodings": [0, 0, 0]})]),
    Case("one page", magick("-seed", "3", "-size", "16x16", "plasma:", "-colors", "16", coder="DCX"), {"pages": 1},
         writes=[Write({}, {"pages": 1})]),
]
