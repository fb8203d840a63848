"""Reference cases for Multiple-image Network Graphics: ImageMagick writes
files of several PNG streams, and each of vistrel's pages must match the
image ImageMagick reads at the same index. MNG has no writer."""

import struct

from harness import Case, magick

NAME = "mng"
EXTENSION = "mng"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
GRADIENT = ["-size", "37x23", "gradient:navy-gold"]
OTHER_PLASMA = ["-seed", "3", "-size", "37x23", "plasma:"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]


def describe(data: bytes) -> dict:
    """The number of embedded PNG streams and their colour types."""
    if data[:8] != b"\x8aMNG\r\n\x1a\n":
        return {}
    types = []
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"IHDR":
            types.append(data[at + 17])
        at += 12 + length
    return {"streams": len(types), "colorTypes": types}


def mng(*args: str):
    return magick(*args, "-depth", "8", coder="MNG")


CASES = [
    Case("three streams", mng(*PLASMA, "(", *GRADIENT, ")", "(", *OTHER_PLASMA, ")"),
         {"streams": 3, "colorTypes": [2, 3, 2]}, {"bitCode": 24}, pages=3),
    Case("streams with alpha", mng(*PLASMA, *ALPHA, "(", *OTHER_PLASMA, *ALPHA, ")"),
         {"streams": 2, "colorTypes": [6, 6]}, {"bitCode": 32, "transparency": 3}, pages=2),
]
