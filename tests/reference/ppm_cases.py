"""Reference cases for portable pixmaps (P3 and P6); samples of any maximum
value are scaled to 8 bits."""

from harness import Case, Write, magick, piped, transformed
from netpbm_fixtures import describe, odd_header, spread_samples  # noqa: F401 (describe is the table's)

NAME = "ppm"
EXTENSION = "ppm"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
PLAIN = ["pnmtoplainpnm"]


def depth(maxval: int):
    return ["pamdepth", str(maxval)]


# ImageMagick truncates where scaling to 255 levels should round; netpbm's
# own scaling is the reference for other maximum values.
SCALED = ["pamdepth", "255"]


RAW = Write({}, {"magic": "P6", "maxval": 255})
ASCII = Write({"ASCII": "1"}, {"magic": "P3", "maxval": 255})

CASES = [
    Case("raw 255", magick(*PLASMA, coder="PPM"), {"magic": "P6", "maxval": 255}, {"bitCode": 24},
         writes=[RAW, ASCII]),
    Case("plain 255", piped(PLASMA, PLAIN), {"magic": "P3", "maxval": 255}, writes=[RAW, ASCII]),
    Case("plain spread", transformed(piped(PLASMA, PLAIN), spread_samples), {"magic": "P3"}),
    Case("comments in the header", transformed(magick(*PLASMA, coder="PPM"), odd_header),
         {"magic": "P6", "comment": True}, writes=[RAW]),
    Case("raw 1", piped(PLASMA, depth(1)), {"magic": "P6", "maxval": 1}, {"bitCode": 24}, writes=[RAW]),
    Case("plain 7", piped(PLASMA, depth(7), PLAIN), {"magic": "P3", "maxval": 7}, writes=[ASCII], via=SCALED),
    Case("raw 100", piped(PLASMA, depth(100)), {"magic": "P6", "maxval": 100}, writes=[RAW], via=SCALED),
    Case("raw 4095", piped(PLASMA, depth(4095)), {"magic": "P6", "maxval": 4095}, writes=[RAW], via=SCALED),
    Case("raw 65535", magick(*PLASMA, "-depth", "16", coder="PPM"), {"magic": "P6", "maxval": 65535},
         {"bitCode": 24}, writes=[RAW, ASCII]),
]
