"""Reference cases for Portable Network Graphics.

ImageMagick and netpbm's pnmtopng write the fixtures, between them every
colour type and bit depth, tRNS in all three forms, pHYs and interlacing.
Samples of the 16-bit fixtures are 8-bit values times 257, where keeping
the high byte (as vistrel does) and rounding (as ImageMagick does) agree;
pnmtopng is told (-force) to keep them at 16 bits all the same."""

import struct

from harness import Case, Write, magick, piped
from transparency import kept_transparency

NAME = "png"
EXTENSION = "png"

# Odd sizes, so rows end within a byte and every Adam7 pass has pixels.
PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
GREY = PLASMA + ["-colorspace", "gray", "-depth", "8"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "8"]
WIDE = ["-depth", "16"]
# A flat area, so that a key colour names many pixels.
RED_BOX = ["-fill", "rgb(255,0,0)", "-draw", "rectangle 3,3 12,10"]
GREY_BOX = ["-fill", "rgb(128,128,128)", "-draw", "rectangle 3,3 12,10"]
# ImageMagick refuses palette depths below 8 while it writes a bKGD chunk.
NO_BKGD = ["-define", "png:exclude-chunks=bKGD"]


def png(*args: str):
    return magick(*args, coder="PNG")


def typed(color_type: int, bit_depth: int):
    return ["-define", "png:color-type=%d" % color_type, "-define", "png:bit-depth=%d" % bit_depth]


def describe(data: bytes) -> dict:
    """IHDR's facts and the tRNS and pHYs chunks."""
    if len(data) < 33 or data[:8] != b"\x89PNG\r\n\x1a\n":
        return {}
    width, height, depth, color_type, _, _, interlace = struct.unpack_from(">IIBBBBB", data, 16)
    facts = {"width": width, "height": height, "bitDepth": depth, "colorType": color_type, "interlace": interlace,
             "trns": None, "phys": None}
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"tRNS":
            facts["trns"] = body.hex()
        elif kind == b"pHYs":
            facts["phys"] = list(struct.unpack(">IIB", body))
        at += 12 + length
    return facts


def header(color_type: int, bit_depth: int, interlace: int = 0) -> dict:
    return {"colorType": color_type, "bitDepth": bit_depth, "interlace": interlace}


INTERLACED = Write({"Interlaced": "1"}, {"interlace": 1})
STORED = Write({"Level": "0"}, {"interlace": 0})
SMALLEST = Write({"Level": "9"})

CASES = [
    Case("grey 1-bit", png(*GREY, *typed(0, 1)), header(0, 1), {"bitCode": 1},
         writes=[Write({}, header(3, 1)), INTERLACED]),
    Case("grey 2-bit", png(*GREY, *typed(0, 2)), header(0, 2), {"bitCode": 4},
         writes=[Write({}, header(3, 4)), INTERLACED]),
    Case("grey 2-bit netpbm", piped(GREY, ["ppmtopgm"], ["pnmdepth", "3"], ["pnmtopng"]), header(0, 2),
         writes=[STORED]),
    Case("grey 4-bit", png(*GREY, *typed(0, 4)), header(0, 4), {"bitCode": 4}, writes=[Write({}, header(3, 4))]),
    Case("grey 8-bit", png(*GREY, *typed(0, 8)), header(0, 8), {"bitCode": 8, "compression": "ZIP"},
         writes=[Write({}, header(3, 8)), SMALLEST]),
    Case("grey 16-bit", png(*GREY, *WIDE, *typed(0, 16)), header(0, 16), {"bitCode": 8},
         writes=[Write({}, header(3, 8))]),
    Case("grey 16-bit netpbm", piped(GREY + WIDE, ["ppmtopgm"], ["pnmtopng", "-force"]), header(0, 16)),
    Case("RGB 8-bit", png(*PLASMA, *typed(2, 8)), header(2, 8), {"bitCode": 24, "transparency": 0},
         writes=[Write({}, header(2, 8)), INTERLACED, STORED, SMALLEST]),
    Case("RGB 16-bit", png(*PLASMA, *WIDE, *typed(2, 16)), header(2, 16), {"bitCode": 24},
         writes=[Write({}, header(2, 8))]),
    Case("RGB 16-bit netpbm", piped(PLASMA + WIDE, ["pnmtopng", "-force"]), header(2, 16)),
    Case("palette 1-bit", png(*PLASMA, "-colors", "2", *NO_BKGD, *typed(3, 1)), header(3, 1), {"bitCode": 1},
         writes=[Write({}, header(3, 1))]),
    Case("palette 2-bit", png(*PLASMA, "-colors", "4", *NO_BKGD, *typed(3, 2)), header(3, 2), {"bitCode": 4},
         writes=[Write({}, header(3, 4)), INTERLACED]),
    Case("palette 2-bit netpbm", piped(PLASMA + ["-colors", "4"], ["pnmtopng"]), header(3, 2)),
    Case("palette 4-bit", png(*PLASMA, "-colors", "16", *NO_BKGD, *typed(3, 4)), header(3, 4), {"bitCode": 4},
         writes=[Write({}, header(3, 4))]),
    Case("palette 8-bit", png(*PLASMA, "-colors", "200", *NO_BKGD, *typed(3, 8)), header(3, 8), {"bitCode": 8},
         writes=[Write({}, header(3, 8)), INTERLACED]),
    Case("palette 4-bit with tRNS netpbm",
         piped(PLASMA + ["-colors", "12"] + RED_BOX, ["pnmtopng", "-transparent", "rgb:ff/00/00"]),
         header(3, 4), {"bitCode": 4, "transparency": 1}, writes=[Write({}, header(3, 4))]),
    Case("palette 8-bit with tRNS",
         magick(*PLASMA, "-alpha", "set", "-channel", "A", "-fx", "i>=3&&i<=12&&j>=3&&j<=10?0:1", "+channel",
                "-colors", "60", *NO_BKGD, coder="PNG8"),
         {"colorType": 3, "trns": "00"}, {"bitCode": 8, "transparency": 1, "transparentColor": 0},
         writes=[Write({}, {"colorType": 3, "trns": "00"})]),
    Case("grey + alpha 8-bit", png(*GREY, *ALPHA, *typed(4, 8)), header(4, 8), {"bitCode": 32, "transparency": 3},
         writes=[Write({}, header(6, 8)), INTERLACED]),
    Case("grey + alpha 16-bit", png(*GREY, *ALPHA, *WIDE, *typed(4, 16)), header(4, 16), {"bitCode": 32},
         writes=[Write({}, header(6, 8))]),
    Case("RGBA 8-bit", png(*PLASMA, *ALPHA, *typed(6, 8)), header(6, 8), {"bitCode": 32, "transparency": 3},
         writes=[Write({}, header(6, 8)), INTERLACED]),
    Case("RGBA 16-bit", png(*PLASMA, *ALPHA, *WIDE, *typed(6, 16)), header(6, 16), {"bitCode": 32},
         writes=[Write({}, header(6, 8))]),
    Case("RGB key netpbm", piped(PLASMA + RED_BOX, ["pnmtopng", "-transparent", "rgb:ff/00/00"]),
         {"colorType": 2, "trns": "00ff00000000"}, {"bitCode": 24, "transparency": 1, "transparentColor": 0xFF0000},
         writes=[Write({}, {"colorType": 2, "trns": "00ff00000000"})]),
    Case("grey key netpbm", piped(GREY + GREY_BOX, ["ppmtopgm"], ["pnmtopng", "-transparent", "rgb:80/80/80"]),
         {"colorType": 0, "bitDepth": 8, "trns": "0080"}, {"bitCode": 8, "transparency": 1, "transparentColor": 128},
         writes=[Write({}, {"colorType": 3, "bitDepth": 8})]),
    Case("grey 16-bit key netpbm",
         piped(GREY + GREY_BOX + WIDE, ["ppmtopgm"], ["pnmtopng", "-force", "-transparent", "rgb:80/80/80"]),
         {"colorType": 0, "bitDepth": 16, "trns": "8080"}, {"transparency": 1, "transparentColor": 128}),
    Case("interlaced RGB", png(*PLASMA, "-interlace", "PNG", *typed(2, 8)), header(2, 8, 1),
         writes=[Write({}, header(2, 8, 0))]),
    Case("interlaced grey 2-bit", png(*GREY, "-interlace", "PNG", *typed(0, 2)), header(0, 2, 1),
         writes=[Write({"Interlaced": "1"}, header(3, 4, 1))]),
    Case("interlaced palette 1-bit netpbm", piped(PLASMA + ["-colors", "2"], ["pnmtopng", "-interlace"]),
         header(3, 1, 1)),
    Case("interlaced grey + alpha", png(*GREY, *ALPHA, "-interlace", "PNG", *typed(4, 8)), header(4, 8, 1),
         writes=[Write({}, header(6, 8, 0))]),
    Case("interlaced RGBA 16-bit", png(*PLASMA, *ALPHA, *WIDE, "-interlace", "PNG", *typed(6, 16)),
         header(6, 16, 1)),
    # Alphas 0, 85, 170 and 255 over 12 colours: ImageMagick writes a palette
    # with a tRNS of partial alphas, which only 32 bits with alpha can hold.
    Case("palette with partial tRNS", png(*PLASMA, "-colors", "12", "-alpha", "set", "-channel", "A", "-fx",
                                          "(i%4)/3", "+channel", *NO_BKGD),
         {"colorType": 3, "bitDepth": 8}, {"bitCode": 32, "transparency": 3},
         writes=[Write({}, header(6, 8))],
         checks=[("to GIF", kept_transparency("gif", "key", tolerance=8)),
                 ("to PNG", kept_transparency("png", "alpha"))]),
    # Red with anti-aliased rounded corners on nothing.
    Case("RGBA transparent corners", png("-size", "24x16", "xc:none", "-fill", "red", "-draw",
                                         "roundrectangle 0,0 23,15 6,6", *typed(6, 8)),
         header(6, 8), {"bitCode": 32, "transparency": 3},
         checks=[("to GIF", kept_transparency("gif", "key", tolerance=8)),
                 ("to ICO", kept_transparency("ico", "alpha"))]),
    Case("resolution", png(*PLASMA, "-units", "PixelsPerInch", "-density", "300", *typed(2, 8)),
         {"phys": [11811, 11811, 1]}, {"resolution": [300, 300]}, writes=[Write({}, {"phys": [11811, 11811, 1]})]),
]
