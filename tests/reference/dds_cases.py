"""Reference cases for DirectDraw Surfaces: ImageMagick writes them (with mip
levels) and decodes their first level.

DXT colours and alphas between the two end points are divided with
truncation here and rounded by ImageMagick, so block-coded cases allow a
difference of 1 per component."""

import struct

from harness import Case, magick, transformed

NAME = "dds"
EXTENSION = "dds"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
SQUARE = ["-seed", "5", "-size", "32x32", "plasma:"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "(i+j)/(w+h)", "+channel"]
BLOCK_ROUNDING = 1


def describe(data: bytes) -> dict:
    if len(data) < 128 or data[:4] != b"DDS ":
        return {}
    height, width = struct.unpack_from("<II", data, 12)
    mips = struct.unpack_from("<I", data, 28)[0]
    flags = struct.unpack_from("<I", data, 80)[0]
    code = data[84:88].decode("latin-1") if flags & 4 else ""
    return {"width": width, "height": height, "mips": mips, "code": code,
            "bits": struct.unpack_from("<I", data, 88)[0]}


def dds(*args: str, compression: str) -> list:
    return list(args) + ["-define", "dds:compression=" + compression, "-define", "dds:mipmaps=3"]


def dxt1_to_dxt3(data: bytes) -> bytes:
    """Gives every DXT1 block an explicit alpha block (ImageMagick writes no DXT3)."""
    out = bytearray(data[:128])
    out[84:88] = b"DXT3"
    struct.pack_into("<I", out, 20, struct.unpack_from("<I", out, 20)[0] * 2)
    for number, offset in enumerate(range(128, len(data), 8)):
        alpha = bytes((number * 37 + k * 29) & 255 for k in range(8))
        out += alpha + data[offset:offset + 8]
    return bytes(out)


CASES = [
    Case("uncompressed 32-bit", magick(*PLASMA, *ALPHA, *dds(compression="none"), coder="DDS"),
         {"code": "", "bits": 32}, {"bitCode": 32, "transparency": 3}),
    Case("uncompressed with mip levels", magick(*SQUARE, *ALPHA, *dds(compression="none"), coder="DDS"),
         {"code": "", "mips": 4}, {"bitCode": 32}),
    Case("DXT1", magick(*PLASMA, *dds(compression="dxt1"), coder="DDS"), {"code": "DXT1"}, {"bitCode": 32},
         tolerance=BLOCK_ROUNDING),
    Case("DXT1 with mip levels", magick(*SQUARE, *dds(compression="dxt1"), coder="DDS"), {"code": "DXT1", "mips": 4},
         tolerance=BLOCK_ROUNDING),
    Case("DXT3", transformed(magick(*SQUARE, *dds(compression="dxt1"), coder="DDS"), dxt1_to_dxt3),
         {"code": "DXT3", "mips": 4}, tolerance=BLOCK_ROUNDING),
    Case("DXT5", magick(*PLASMA, *ALPHA, *dds(compression="dxt5"), coder="DDS"), {"code": "DXT5"},
         {"transparency": 3}, tolerance=BLOCK_ROUNDING),
    Case("DXT5 with mip levels", magick(*SQUARE, *ALPHA, *dds(compression="dxt5"), coder="DDS"),
         {"code": "DXT5", "mips": 4}, tolerance=BLOCK_ROUNDING),
]
