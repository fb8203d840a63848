"""Reference cases for Windows icons.

ImageMagick writes the icons (several sizes, palettes, alpha) and decodes them
for comparison; the 256-pixel pictures are stored PNG-compressed, as ImageMagick
writes them (some of its releases store them as bitmaps: then the picture it
wrote is re-encoded by it as PNG in place); what vistrel writes must
decode the same in ImageMagick. Fully transparent pixels are made black first,
since a written icon keeps no colour under its mask."""

import struct

from harness import Case, Maker, Tools, Write, magick

NAME = "ico"
EXTENSION = "ico"

PLASMA = ["-seed", "3", "-size", "48x48", "plasma:", "-depth", "8"]
# Alpha from 0 to 255 across the picture, and a transparent corner.
BLACKEN = ["-background", "black", "-alpha", "background"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i<6&&j<6?0:i/w", "+channel"] + BLACKEN
SIZES = ["(", "+clone", "-resize", "32x32", ")", "(", "+clone", "-resize", "16x16", ")"]


def describe(data: bytes) -> dict:
    if len(data) < 6:
        return {}
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    facts = {"type": kind, "count": count, "bits": [], "png": [], "widths": []}
    for i in range(count):
        if 6 + 16 * i + 16 > len(data):
            return facts
        width, _, _, _, planes, bits, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        facts["widths"].append(width)
        facts["png"].append(data[offset:offset + 4] == b"\x89PNG")
        facts["bits"].append(bits if kind == 1 else None)
        if i == 0:
            facts["fields"] = (planes, bits)
    return facts


def png_compressed(*args: str) -> Maker:
    """ImageMagick's icon of the pictures `args` make, with every 256-pixel
    entry stored as the PNG ImageMagick makes of it."""

    def make(tools: Tools, out) -> None:
        tools.magick(*args, "ICO:%s" % out)
        data = out.read_bytes()
        _, kind, count = struct.unpack_from("<HHH", data, 0)
        entries, pictures = [], []
        for i in range(count):
            entry = list(struct.unpack_from("<BBBBHHII", data, 6 + 16 * i))
            picture = data[entry[7]:entry[7] + entry[6]]
            if entry[0] == 0 and picture[:4] != b"\x89PNG":
                picture = tools.magick("%s[%d]" % (out, i), "PNG32:-")
            entries.append(entry)
            pictures.append(picture)
        offset = 6 + 16 * count
        directory = b""
        for entry, picture in zip(entries, pictures):
            entry[6], entry[7] = len(picture), offset
            directory += struct.pack("<BBBBHHII", *entry)
            offset += len(picture)
        out.write_bytes(struct.pack("<HHH", 0, kind, count) + directory + b"".join(pictures))

    return make


CASES = [
    Case("three sizes with alpha", magick(*PLASMA, *ALPHA, *SIZES, *BLACKEN, coder="ICO"),
         {"type": 1, "count": 3, "widths": [48, 32, 16], "bits": [32, 32, 32]},
         {"bitCode": 32, "transparency": 3, "sizeVariant": True}, pages=3,
         writes=[Write({}, {"count": 3, "widths": [48, 32, 16], "fields": (32, 32)})]),
    Case("16 colours", magick(*PLASMA, "-colors", "16", coder="ICO"), {"count": 1, "bits": [4]},
         {"bitCode": 4, "transparency": 2}, writes=[Write({}, {"bits": [4]})]),
    Case("200 colours", magick(*PLASMA, "-colors", "200", coder="ICO"), {"count": 1, "bits": [8]},
         {"bitCode": 8}, writes=[Write({}, {"bits": [8]})]),
    Case("two colours", magick(*PLASMA, "-monochrome", "-colors", "2", coder="ICO"), {"count": 1},
         writes=[Write()]),
    Case("png compressed", png_compressed("-seed", "3", "-size", "256x256", "plasma:", "-depth", "8", *ALPHA),
         {"count": 1, "png": [True], "widths": [0]}, {"bitCode": 32, "transparency": 3, "width": 256},
         writes=[Write({}, {"png": [False], "widths": [0], "bits": [32]})]),
    Case("png among bitmaps", png_compressed("-seed", "3", "-size", "256x256", "plasma:", "-depth", "8", *ALPHA,
                                             "(", "+clone", "-resize", "32x32", ")", *BLACKEN),
         {"count": 2, "png": [True, False]}, pages=2, writes=[Write({}, {"count": 2, "png": [False, False]})]),
]
