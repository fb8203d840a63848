"""Reference cases for wireless bitmaps."""

from harness import Case, Write, magick, piped

NAME = "wbmp"
EXTENSION = "wbmp"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-monochrome"]
# Wide enough for a two-byte width.
WIDE = ["-seed", "9", "-size", "200x5", "plasma:", "-monochrome"]
TO_BITMAP = [["ppmtopgm"], ["pgmtopbm", "-threshold"]]


def describe(data: bytes) -> dict:
    values, i = [], 2
    while len(values) < 2 and i < len(data):
        value = 0
        while i < len(data):
            value = value << 7 | (data[i] & 0x7F)
            i += 1
            if not data[i - 1] & 0x80:
                break
        values.append(value)
    return {"type": data[0], "width": values[0], "height": values[1]} if len(values) == 2 else {}


CASES = [
    Case("ImageMagick", magick(*PLASMA, coder="WBMP"), {"type": 0, "width": 37}, {"bitCode": 1},
         writes=[Write({}, {"width": 37})]),
    Case("netpbm wide", piped(WIDE, *TO_BITMAP, ["pbmtowbmp"]), {"width": 200, "height": 5},
         writes=[Write({}, {"width": 200})]),
    Case("read by netpbm", magick(*PLASMA, coder="WBMP"), {"width": 37}, writes=[Write({}, {"width": 37})],
         via=["wbmptopbm"]),
]
