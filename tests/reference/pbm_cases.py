"""Reference cases for portable bitmaps (P1 and P4)."""

from harness import Case, Write, magick, piped, transformed
from netpbm_fixtures import describe, odd_header, spread_samples  # noqa: F401 (describe is the table's)

NAME = "pbm"
EXTENSION = "pbm"

# 37 pixels: rows end in the middle of a byte.
PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-monochrome"]
PLAIN = ["pnmtoplainpnm"]
TO_BITMAP = [["ppmtopgm"], ["pgmtopbm", "-threshold"]]

RAW = Write({}, {"magic": "P4"})
ASCII = Write({"ASCII": "1"}, {"magic": "P1"})

CASES = [
    Case("raw", magick(*PLASMA, coder="PBM"), {"magic": "P4", "width": 37}, {"bitCode": 1}, writes=[RAW, ASCII]),
    Case("plain netpbm", piped(PLASMA, *TO_BITMAP, PLAIN), {"magic": "P1"}, {"bitCode": 1}, writes=[RAW, ASCII]),
    Case("plain spread", transformed(piped(PLASMA, *TO_BITMAP, PLAIN), spread_samples), {"magic": "P1"}),
    Case("comments in the header", transformed(magick(*PLASMA, coder="PBM"), odd_header),
         {"magic": "P4", "comment": True}, writes=[RAW]),
]
