"""Reference cases for Sun raster images.

ImageMagick writes colour-mapped files (type 1, with only the entries it
uses) and red-green-blue files (type 3), never run-length coded ones; netpbm
writes run-length coded colour-mapped files and blue-green-red files. The
run-length variants neither writes come from the small encoder below, whose
runs continue from row to row as the code allows. ImageMagick reads 24-bit
run-length files as red-green-blue, unlike Sun's own tools and netpbm, and
loses the end of some run-length coded files, so netpbm is the reference
wherever run-length coding is involved."""

import struct

from harness import Case, Write, magick, piped, transformed

NAME = "sun_raster"
EXTENSION = "ras"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
# Long stretches of one colour, so runs pass the row ends: with few colours
# (BANDS) and with many (PATCHES).
BANDS = ["-size", "301x20", "gradient:navy-gold", "-depth", "8"]
PATCHES = ["-seed", "7", "-size", "301x20", "plasma:", "+antialias", "-fill", "white", "-draw", "rectangle 0,3 300,8",
           "-fill", "black", "-draw", "rectangle 100,10 300,19", "-depth", "8"]
NETPBM = ["rasttopnm"]


def describe(data: bytes) -> dict:
    if len(data) < 32:
        return {}
    magic, width, height, depth, length, kind, map_type, map_length = struct.unpack_from(">8I", data)
    return {"magic": magic == 0x59A66A95, "width": width, "height": height, "depth": depth, "type": kind,
            "mapType": map_type, "mapLength": map_length}


def run_length(data: bytes) -> bytes:
    """Type 1 rewritten as type 2: runs of 3 to 256 bytes, 0x80 escaped."""
    fields = list(struct.unpack_from(">8I", data))
    assert fields[5] == 1, "needs a standard file"
    start = 32 + fields[7]
    pixels = data[start:]
    out = bytearray()
    i = 0
    while i < len(pixels):
        n = 1
        while i + n < len(pixels) and n < 256 and pixels[i + n] == pixels[i]:
            n += 1
        if n >= 3:
            out += bytes([0x80, n - 1, pixels[i]])
            i += n
        else:
            out += b"\x80\x00" if pixels[i] == 0x80 else pixels[i:i + 1]
            i += 1
    fields[4], fields[5] = len(out), 2
    return struct.pack(">8I", *fields) + data[32:start] + bytes(out)


def palette(colors: int):
    return ["-colors", str(colors), "-type", "palette"]


RLE = Write({"RLE": "1"}, {"type": 2})
PLAIN = Write({"RLE": "0"}, {"type": 1})

CASES = [
    Case("8-bit short map ImageMagick", magick(*PLASMA, *palette(9), coder="SUN"),
         {"depth": 8, "type": 1, "mapType": 1, "mapLength": 27}, {"bitCode": 8}, writes=[PLAIN]),
    Case("8-bit short map read by netpbm", magick(*PLASMA, *palette(9), coder="SUN"), {"mapLength": 27},
         writes=[RLE], via=NETPBM),
    Case("8-bit RLE netpbm", piped(PLASMA, ["pnmquant", "50"], ["pnmtorast"]),
         {"depth": 8, "type": 2, "mapLength": 768}, {"bitCode": 8, "compression": "Run Length Encoding"},
         writes=[RLE, PLAIN], via=NETPBM),
    Case("8-bit long runs netpbm", piped(BANDS, ["pnmquant", "30"], ["pnmtorast"]), {"depth": 8, "type": 2},
         writes=[RLE], via=NETPBM),
    Case("8-bit standard netpbm", piped(PLASMA, ["pnmquant", "50"], ["pnmtorast", "-standard"]),
         {"depth": 8, "type": 1}, writes=[RLE], via=NETPBM),
    Case("1-bit netpbm", piped(PLASMA + ["-monochrome"], ["ppmtopgm"], ["pgmtopbm", "-threshold"], ["pnmtorast"]),
         {"depth": 1, "mapType": 0}, {"bitCode": 1}),
    Case("24-bit netpbm", piped(PLASMA, ["pnmtorast"]), {"depth": 24, "type": 1}, {"bitCode": 24},
         writes=[RLE, PLAIN], via=NETPBM),
    Case("24-bit RLE", transformed(piped(PLASMA, ["pnmtorast", "-standard"]), run_length), {"depth": 24, "type": 2},
         {"compression": "Run Length Encoding"}, writes=[RLE, PLAIN], via=NETPBM),
    Case("24-bit long runs RLE", transformed(piped(PATCHES, ["pnmtorast", "-standard"]), run_length), {"depth": 24, "type": 2},
         writes=[RLE], via=NETPBM),
    Case("24-bit red-green-blue ImageMagick", magick(*PLASMA, coder="SUN"), {"depth": 24, "type": 3},
         writes=[PLAIN]),
    # The fourth byte of a 32-bit pixel is padding: what ImageMagick stores
    # there as alpha shows nothing, the picture is opaque.
    Case("32-bit padded ImageMagick", magick(*PLASMA, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
                                             coder="SUN"),
         {"depth": 32, "type": 3}, {"bitCode": 32, "transparency": 0}, alpha="opaque", writes=[PLAIN]),
]
