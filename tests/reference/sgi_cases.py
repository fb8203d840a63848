"""Reference cases for Silicon Graphics images."""

import struct

from harness import Case, Write, magick, piped

NAME = "sgi"
EXTENSION = "sgi"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
EIGHT = PLASMA + ["-depth", "8"]
GREY = PLASMA + ["-colorspace", "gray", "-depth", "8"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]
# Long stretches of one value, so runs reach their limit.
BANDS = ["-size", "301x20", "gradient:navy-gold", "-depth", "8"]


def describe(data: bytes) -> dict:
    if len(data) < 12:
        return {}
    magic, storage, bpc, dimension, width, height, channels = struct.unpack_from(">HBBHHHH", data)
    return {"magic": magic, "storage": storage, "bpc": bpc, "dimension": dimension, "width": width, "height": height,
            "channels": channels}


# netpbm's reading, scaled to 8 bits by netpbm (the path comes as $0).
ROUNDED = ["sh", "-c", 'sgitopnm "$0" | pamdepth 255']

RLE = Write({"RLE": "1"}, {"storage": 1, "bpc": 1})
VERBATIM = Write({"RLE": "0"}, {"storage": 0, "bpc": 1})

CASES = [
    Case("RGB verbatim ImageMagick", magick(*EIGHT, "-compress", "None", coder="SGI"),
         {"storage": 0, "bpc": 1, "channels": 3}, {"bitCode": 24}, writes=[RLE, VERBATIM]),
    Case("RGB RLE ImageMagick", magick(*EIGHT, "-compress", "RLE", coder="SGI"), {"storage": 1, "bpc": 1},
         {"bitCode": 24, "compression": "Run Length Encoding"}, writes=[RLE, VERBATIM]),
    Case("RGB long runs", magick(*BANDS, "-compress", "RLE", coder="SGI"), {"storage": 1}, writes=[RLE]),
    Case("grey verbatim ImageMagick", magick(*GREY, "-compress", "None", coder="SGI"), {"channels": 1, "storage": 0},
         {"bitCode": 8}, writes=[RLE, VERBATIM]),
    Case("grey RLE ImageMagick", magick(*GREY, "-compress", "RLE", coder="SGI"), {"channels": 1, "storage": 1},
         writes=[RLE]),
    Case("RGBA ImageMagick", magick(*EIGHT, *ALPHA, "-compress", "RLE", coder="SGI"), {"channels": 4},
         {"bitCode": 32, "transparency": 3}),
    # ImageMagick truncates 16-bit samples to 8 bits; netpbm's reading and
    # rounding is the reference.
    Case("16-bit verbatim ImageMagick", magick(*PLASMA, "-depth", "16", "-compress", "None", coder="SGI"),
         {"bpc": 2, "storage": 0}, {"bitCode": 24}, writes=[RLE], via=ROUNDED),
    Case("16-bit RLE netpbm", piped(PLASMA + ["-depth", "16"], ["pnmtosgi"]), {"bpc": 2, "storage": 1},
         writes=[VERBATIM], via=ROUNDED),
    Case("RLE netpbm", piped(EIGHT, ["pnmtosgi"]), {"storage": 1, "bpc": 1}, writes=[RLE], via=["sgitopnm"]),
    Case("grey verbatim netpbm", piped(GREY, ["ppmtopgm"], ["pnmtosgi", "-verbatim"]),
         {"storage": 0, "dimension": 2}, writes=[VERBATIM, RLE], via=["sgitopnm"]),
]
