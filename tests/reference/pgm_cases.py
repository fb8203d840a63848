"""Reference cases for portable graymaps (P2 and P5), with maximum values
other than 255: their samples keep their values and show scaled through the
palette, or (above 255) are scaled to 8 bits."""

from harness import Case, Write, magick, piped, transformed
from netpbm_fixtures import describe, odd_header, spread_samples  # noqa: F401 (describe is the table's)

NAME = "pgm"
EXTENSION = "pgm"

# Every level from black to white.
GREY = ["-size", "37x23", "xc:", "-fx", "(i+j*w)/(w*h-1)", "-colorspace", "gray", "-depth", "8"]
TO_GREY = ["ppmtopgm"]
PLAIN = ["pnmtoplainpnm"]


def depth(maxval: int):
    return ["pamdepth", str(maxval)]


# ImageMagick truncates where scaling to 255 levels should round; netpbm's
# own scaling is the reference for other maximum values.
SCALED = ["pamdepth", "255"]


RAW = Write({}, {"magic": "P5", "maxval": 255})
ASCII = Write({"ASCII": "1"}, {"magic": "P2", "maxval": 255})

CASES = [
    Case("raw 255", magick(*GREY, coder="PGM"), {"magic": "P5", "maxval": 255}, {"bitCode": 8}, writes=[RAW, ASCII]),
    Case("plain 255", piped(GREY, TO_GREY, PLAIN), {"magic": "P2", "maxval": 255}, writes=[RAW, ASCII]),
    Case("plain spread", transformed(piped(GREY, TO_GREY, PLAIN), spread_samples), {"magic": "P2"}),
    Case("comments in the header", transformed(magick(*GREY, coder="PGM"), odd_header),
         {"magic": "P5", "comment": True}, writes=[RAW]),
    Case("raw 1", piped(GREY, TO_GREY, depth(1)), {"magic": "P5", "maxval": 1}, {"bitCode": 1}),
    Case("plain 3", piped(GREY, TO_GREY, depth(3), PLAIN), {"magic": "P2", "maxval": 3}, {"bitCode": 4}),
    Case("raw 15", piped(GREY, TO_GREY, depth(15)), {"magic": "P5", "maxval": 15}, {"bitCode": 4}),
    Case("raw 100", piped(GREY, TO_GREY, depth(100)), {"magic": "P5", "maxval": 100}, {"bitCode": 8}, via=SCALED),
    Case("raw 1000", piped(GREY, TO_GREY, depth(1000)), {"magic": "P5", "maxval": 1000}, {"bitCode": 8},
         writes=[RAW], via=SCALED),
    Case("plain 1000", piped(GREY, TO_GREY, depth(1000), PLAIN), {"magic": "P2", "maxval": 1000}, via=SCALED),
    Case("raw 65535", magick(*GREY, "-depth", "16", coder="PGM"), {"magic": "P5", "maxval": 65535}, {"bitCode": 8},
         writes=[RAW, ASCII]),
]
