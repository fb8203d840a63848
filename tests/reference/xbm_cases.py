"""Reference cases for X10 and X11 bitmaps."""

import re

from harness import Case, Write, magick, piped

NAME = "xbm"
EXTENSION = "xbm"

# 37 pixels: rows end in the middle of a byte, and of a 16-bit X10 value.
PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-monochrome"]
NARROW = ["-seed", "3", "-size", "8x9", "plasma:", "-monochrome"]
TO_BITMAP = [["ppmtopgm"], ["pgmtopbm", "-threshold"]]


def describe(data: bytes) -> dict:
    text = data.decode(errors="replace")
    facts = {"type": "X10" if re.search(r"\bshort\b", text) else "X11"}
    for name in ("width", "height"):
        match = re.search(r"#define\s+\w*%s\s+(\d+)" % name, text)
        if match:
            facts[name] = int(match.group(1))
    return facts


X10 = Write({"Type": "X10"}, {"type": "X10"})
X11 = Write({"Type": "X11"}, {"type": "X11"})

CASES = [
    Case("X11 ImageMagick", magick(*PLASMA, coder="XBM"), {"type": "X11", "width": 37}, {"bitCode": 1},
         writes=[X10, X11]),
    Case("X11 netpbm", piped(PLASMA, *TO_BITMAP, ["pbmtoxbm"]), {"type": "X11"}, writes=[X10, X11]),
    Case("X10 netpbm", piped(PLASMA, *TO_BITMAP, ["pbmtoxbm", "-x10"]), {"type": "X10", "height": 23},
         writes=[X10, X11]),
    # netpbm's reader as the reference, for the fixture and the writes.
    Case("X10 read by netpbm", piped(PLASMA, *TO_BITMAP, ["pbmtoxbm", "-x10"]), {"type": "X10"}, writes=[X10, X11],
         via=["xbmtopbm"]),
    # One byte a row: every X10 value carries a padding byte.
    Case("X10 narrow", piped(NARROW, *TO_BITMAP, ["pbmtoxbm", "-x10"]), {"type": "X10", "width": 8},
         writes=[X10]),
]
