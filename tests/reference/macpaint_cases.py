"""Reference cases for MacPaint pictures: netpbm's pbmtomacp writes them and
macptopbm decodes them and vistrel's output."""

import struct

from harness import Case, Write, piped

NAME = "macpaint"
EXTENSION = "mac"


def describe(data: bytes) -> dict:
    if len(data) < 512:
        return {}
    return {"version": struct.unpack_from(">I", data, 0)[0], "size": len(data)}


DITHERED = ["-seed", "7", "-size", "576x720", "plasma:", "-monochrome"]
# Smaller pictures are placed at the top left of the page by pbmtomacp.
SHAPES = ["-size", "300x200", "xc:white", "-fill", "black", "-draw", "circle 150,100 150,20", "-monochrome"]

CASES = [
    Case("dithered page", piped(DITHERED, ["ppmtopgm"], ["pgmtopbm"], ["pbmtomacp"]), {}, {"bitCode": 1},
         via=["macptopbm"], writes=[Write()]),
    Case("shapes", piped(SHAPES, ["ppmtopgm"], ["pgmtopbm"], ["pbmtomacp"]), {}, {"bitCode": 1},
         via=["macptopbm"], writes=[Write()]),
]
