"""Reference cases for ZSoft Paintbrush pictures: ImageMagick and netpbm's
ppmtopcx write the fixtures, between them every plane layout vistrel reads."""

import struct

from harness import Case, Write, magick, piped

NAME = "pcx"
EXTENSION = "pcx"

# Odd sizes, so lines need padding and bit planes end within a byte.
PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
# Rows of one colour, longer than one run can hold.
BANDS = ["-size", "301x40", "gradient:navy-gold"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]


def describe(data: bytes) -> dict:
    """The facts of a file's header that the cases state."""
    if len(data) < 128 or data[0] != 10:
        return {}
    version, encoding, bits = data[1:4]
    dpi = list(struct.unpack_from("<HH", data, 12))
    planes = data[65]
    bytes_per_line = struct.unpack_from("<H", data, 66)[0]
    palette = len(data) > 128 + 769 and data[-769] == 12
    return {"version": version, "encoding": encoding, "bits": bits, "planes": planes, "bytesPerLine": bytes_per_line,
            "dpi": dpi, "palette256": palette}


def ppmtopcx(colors, *flags):
    return piped(PLASMA + (["-colors", str(colors)] if colors else []), ["ppmtopcx"] + list(flags))


# ImageMagick shows 1-bit files with index 0 white and 1 black, whatever
# their header's palette says; netpbm reads them as the header says, but
# only run-length encoded ones.
PCXTOPPM = ["pcxtoppm"]


RLE = Write({}, {"version": 5, "encoding": 1})
RAW = Write({"RLE": "0"}, {"encoding": 0})

CASES = [
    Case("1-bit", ppmtopcx(2), {"bits": 1, "planes": 1}, {"bitCode": 1},
         writes=[Write({}, {"bits": 1, "planes": 1, "bytesPerLine": 6})], via=PCXTOPPM),
    Case("16 colours in four planes", ppmtopcx(16), {"bits": 1, "planes": 4}, {"bitCode": 4},
         writes=[Write({}, {"bits": 4, "planes": 1, "bytesPerLine": 20}), RAW]),
    Case("16 colours packed", ppmtopcx(16, "-packed"), {"bits": 4, "planes": 1}, {"bitCode": 4}, writes=[RLE]),
    Case("8-bit", magick(*PLASMA, "-colors", "200", coder="PCX"), {"bits": 8, "planes": 1, "palette256": True},
         {"bitCode": 8, "compression": "Run Length Encoding"},
         writes=[Write({}, {"bits": 8, "planes": 1, "palette256": True, "bytesPerLine": 38}), RAW]),
    Case("8-bit netpbm", ppmtopcx(200, "-8bit"), {"bits": 8, "planes": 1, "palette256": True}, writes=[RLE]),
    Case("8-bit long runs", magick(*BANDS, "-colors", "40", coder="PCX"), {"bits": 8, "palette256": True},
         writes=[RLE, RAW]),
    Case("24-bit", magick(*PLASMA, coder="PCX"), {"bits": 8, "planes": 3, "encoding": 1}, {"bitCode": 24},
         writes=[Write({}, {"bits": 8, "planes": 3, "bytesPerLine": 38, "dpi": [72, 72]}), RAW]),
    Case("24-bit raw", magick(*PLASMA, "-compress", "None", coder="PCX"), {"planes": 3, "encoding": 0},
         {"compression": "None"}, writes=[RLE]),
    Case("24-bit netpbm", ppmtopcx(0, "-24bit"), {"bits": 8, "planes": 3}, writes=[RAW]),
    Case("24-bit long runs", magick(*BANDS, coder="PCX"), {"planes": 3}, writes=[RLE]),
    Case("24-bit resolution", magick(*PLASMA, "-units", "PixelsPerInch", "-density", "300", coder="PCX"),
         {"dpi": [300, 300]}, {"resolution": [300, 300]}, writes=[Write({}, {"dpi": [300, 300]})]),
    Case("32-bit with alpha", magick(*PLASMA, *ALPHA, coder="PCX"), {"bits": 8, "planes": 4},
         {"bitCode": 32, "transparency": 3}),
]
