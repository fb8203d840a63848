"""Reference cases for TIFF.

ImageMagick draws the pictures and libtiff's own tiffcp rewrites them with
each compression, tiles and separate planes; vistrel's decoding is compared
with ImageMagick's, and every file vistrel writes must decode the same in
ImageMagick."""

import struct
from pathlib import Path
from typing import List

from harness import Case, Tools, Write, magick

NAME = "tiff"
EXTENSION = "tif"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
# Tiles of 16 do not divide it, so the last tile row and column are partial.
LARGE = ["-seed", "5", "-size", "70x41", "plasma:", "-depth", "8"]
SHAPES = ["-size", "61x29", "xc:white", "-fill", "black", "-draw", "circle 30,14 30,4",
          "-draw", "rectangle 3,3 9,25"]
ALPHA = ["-channel", "A", "-fx", "i/w", "+channel"]

TYPES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 4, 6: 4, 7: 1, 8: 4, 9: 8, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8, 17: 8, 18: 8}


def describe(data: bytes) -> dict:
    """The first directory's layout and the number of directories."""
    if len(data) < 8 or data[:2] not in (b"II", b"MM"):
        return {}
    order = "<" if data[:2] == b"II" else ">"
    if struct.unpack_from(order + "H", data, 2)[0] == 43:
        return {"version": 43}
    offset = struct.unpack_from(order + "I", data, 4)[0]
    facts = {"pages": 0}
    seen = set()
    while offset and offset not in seen and offset + 2 <= len(data):
        seen.add(offset)
        count = struct.unpack_from(order + "H", data, offset)[0]
        if facts["pages"] == 0:
            for i in range(count):
                tag, kind, n = struct.unpack_from(order + "HHI", data, offset + 2 + 12 * i)
                at = offset + 2 + 12 * i + 8
                if TYPES.get(kind, 1) * n > 4:
                    at = struct.unpack_from(order + "I", data, at)[0]
                value = struct.unpack_from(order + ("H" if kind == 3 else "I"), data, at)[0] if kind in (3, 4) else None
                names = {258: "bits", 259: "compression", 262: "photometric", 277: "samples", 284: "planar",
                         317: "predictor", 322: "tileWidth", 338: "extra"}
                if tag in names:
                    facts[names[tag]] = value
                if tag == 297:
                    facts["pageNumber"] = struct.unpack_from(order + "HH", data, at)
        facts["pages"] += 1
        offset = struct.unpack_from(order + "I", data, offset + 2 + 12 * count)[0]
    return facts


def tiffcp(source: List[str], *options: str, compress: str = "None"):
    """ImageMagick writes a TIFF (uncompressed unless told), and tiffcp rewrites it."""

    def make(tools: Tools, out: Path) -> None:
        plain = out.with_name("source.tif")
        tools.magick(*source, "-compress", compress, "tiff:%s" % plain)
        tools.run(["tiffcp", *options, str(plain), str(out)])

    return make


def multipage(*pictures: List[str]):
    def make(tools: Tools, out: Path) -> None:
        args = []
        for picture in pictures:
            args += ["("] + picture + [")"]
        tools.magick(*args, "-compress", "LZW", "tiff:%s" % out)

    return make


def compression(name: str, value: int, **header) -> Write:
    return Write({"Compression": name}, dict(header, compression=value))


LOSSLESS = [compression("None", 1), compression("LZW", 5), compression("Packbits", 32773), compression("ZIP", 8),
            compression("Adobe ZIP", 32946)]
FAX = [compression("Huffman RLE", 2, photometric=0), compression("CCITT Fax 3", 3, photometric=0),
       compression("CCITT Fax 4", 4, photometric=0)]

CASES = [
    Case("rgb", magick(*PLASMA, "-compress", "None", coder="TIFF"), {"bits": 8, "samples": 3, "compression": 1},
         {"bitCode": 24}, writes=LOSSLESS + [Write({"Compression": "LZW"}, {"predictor": 2})]),
    Case("rgb lzw predictor", tiffcp(PLASMA, "-c", "lzw:2"), {"compression": 5, "predictor": 2},
         {"compression": "LZW"}, writes=[Write()]),
    Case("rgb packbits", tiffcp(PLASMA, "-c", "packbits"), {"compression": 32773}, {"compression": "Packbits"}),
    Case("BigTIFF", tiffcp(PLASMA, "-8", "-c", "lzw"), {"version": 43}, {"bitCode": 24, "compression": "LZW"}),
    Case("BigTIFF big-endian palette", tiffcp(PLASMA + ["-colors", "16", "-type", "palette"], "-8", "-B"),
         {"version": 43}, {"bitCode": 4}),
    Case("rgb deflate", tiffcp(PLASMA, "-c", "zip"), {"compression": 8}, {"compression": "ZIP"}),
    Case("rgb jpeg ycbcr", tiffcp(PLASMA, "-c", "jpeg", "-r", "16"), {"compression": 7, "photometric": 6},
         {"bitCode": 24, "compression": "JPEG/JFIF"}, writes=[compression("LZW", 5)]),
    Case("rgb jpeg rgb", tiffcp(PLASMA, "-c", "jpeg:r", "-r", "16"), {"compression": 7, "photometric": 2},
         {"bitCode": 24}),
    Case("tiled", tiffcp(LARGE, "-t", "-w", "16", "-l", "16", "-c", "lzw"), {"tileWidth": 16}, {"bitCode": 24},
         writes=[Write()]),
    Case("separate planes", tiffcp(LARGE, "-p", "separate"), {"planar": 2, "samples": 3}, {"bitCode": 32},
         writes=[compression("None", 1)]),
    Case("48-bit", magick(*PLASMA, "-depth", "16", coder="TIFF"), {"bits": 16, "samples": 3}, {"bitCode": 24},
         writes=[Write()]),
    # vistrel keeps the high byte where ImageMagick rounds.
    Case("16-bit grey", magick(*PLASMA, "-colorspace", "Gray", "-depth", "16", coder="TIFF"),
         {"bits": 16, "samples": 1}, {"bitCode": 8}, tolerance=1),
    Case("16-bit tiled", tiffcp(LARGE + ["-depth", "16"], "-t", "-w", "16", "-l", "16"),
         {"bits": 16, "tileWidth": 16}, {"bitCode": 24}, writes=[Write()]),
    # vistrel truncates the CMYK conversion where ImageMagick rounds.
    Case("cmyk", magick(*PLASMA, "-colorspace", "CMYK", coder="TIFF"), {"photometric": 5, "samples": 4},
         {"bitCode": 24}, tolerance=1),
    Case("cmyk tiled", tiffcp(LARGE + ["-colorspace", "CMYK"], "-t", "-w", "16", "-l", "16"),
         {"photometric": 5, "tileWidth": 16}, {"bitCode": 24}, tolerance=1),
    Case("palette 4-bit", magick(*PLASMA, "-colors", "16", "-type", "palette", coder="TIFF"),
         {"photometric": 3, "bits": 4}, {"bitCode": 4}, writes=LOSSLESS),
    Case("palette 8-bit", magick(*PLASMA, "-colors", "200", "-type", "palette", coder="TIFF"),
         {"photometric": 3, "bits": 8}, {"bitCode": 8}, writes=[Write({}, {"photometric": 3})]),
    Case("grey 8-bit", magick(*PLASMA, "-colorspace", "Gray", coder="TIFF"), {"photometric": 1, "bits": 8},
         {"bitCode": 8}, writes=[Write({}, {"photometric": 0})]),
    Case("fax group 4", magick(*SHAPES, "-monochrome", "-compress", "Group4", coder="TIFF"), {"compression": 4},
         {"bitCode": 1, "compression": "Group 4 Fax Encoding"}, writes=FAX + [compression("Packbits", 32773)]),
    Case("fax group 3", magick(*SHAPES, "-monochrome", "-compress", "Fax", coder="TIFF"), {"compression": 3},
         {"bitCode": 1}, writes=[compression("CCITT Fax 4", 4)]),
    Case("fax group 3 2-D", tiffcp(SHAPES + ["-monochrome"], "-c", "g3:2d", compress="Group4"), {"compression": 3},
         {"bitCode": 1}),
    Case("rgba", magick(*PLASMA, "-alpha", "set", *ALPHA, coder="TIFF"), {"samples": 4, "extra": 2},
         {"bitCode": 32, "transparency": 3}, writes=[compression("LZW", 5, extra=2)]),
    Case("three pages", multipage(PLASMA, LARGE, PLASMA + ["-colors", "16", "-type", "palette"]), {"pages": 3},
         pages=3, writes=[Write({}, {"pages": 3, "pageNumber": (0, 3)})]),
]
