"""Reference cases for Truevision Targa pictures. ImageMagick and netpbm
write bottom-up files of every type; the variants they do not write
(top-down and right-to-left rows, 16-bit pixels, packets that run on from
one row into the next) are rewritten from their files by the small code
below, which shares nothing with vistrel's."""

import struct
from typing import List

from harness import Case, Write, magick, piped, transformed

NAME = "tga"
EXTENSION = "tga"
# ImageMagick keeps a Targa file's rows in file order and reports where its
# origin is; only with -auto-orient does it show the picture the file describes.
READ_OPTIONS = ["-auto-orient"]

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
BANDS = ["-size", "301x40", "gradient:navy-gold"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]


def describe(data: bytes) -> dict:
    if len(data) < 18:
        return {}
    _, map_type, image_type, _, map_length, entry_size, _, _, width, height, depth, descriptor = \
        struct.unpack_from("<BBBHHBHHHHBB", data, 0)
    return {"type": image_type, "mapType": map_type, "mapLength": map_length, "entrySize": entry_size,
            "width": width, "height": height, "depth": depth, "alphaBits": descriptor & 15,
            "rightToLeft": bool(descriptor & 0x10), "topDown": bool(descriptor & 0x20)}


# ---- Rewriting uncompressed files ----------------------------------------------------------

class Targa:
    """An uncompressed file as its header, the bytes up to the pixels, and rows of pixels."""

    def __init__(self, data: bytes):
        self.header = bytearray(data[:18])
        id_length, _, image_type, _, map_length, entry_size, _, _, self.width, self.height, depth, _ = \
            struct.unpack_from("<BBBHHBHHHHBB", data, 0)
        assert image_type in (1, 2, 3), "needs an uncompressed file"
        start = 18 + id_length + map_length * ((entry_size + 7) // 8)
        self.before = data[18:start]
        self.size = depth // 8
        stride = self.width * self.size
        self.rows = [data[start + r * stride:start + (r + 1) * stride] for r in range(self.height)]

    def pixels(self, row: bytes) -> List[bytes]:
        return [row[x * self.size:(x + 1) * self.size] for x in range(self.width)]

    def file(self, pixel_data: bytes) -> bytes:
        return bytes(self.header) + self.before + pixel_data


def top_down(data: bytes) -> bytes:
    tga = Targa(data)
    tga.header[17] |= 0x20
    return tga.file(b"".join(reversed(tga.rows)))


def right_to_left(data: bytes) -> bytes:
    tga = Targa(data)
    tga.header[17] |= 0x10
    return tga.file(b"".join(b"".join(reversed(tga.pixels(row))) for row in tga.rows))


def sixteen_bit(data: bytes) -> bytes:
    """5-5-5 pixels from a 24-bit file, the top bit set as some writers do."""
    tga = Targa(data)
    assert tga.size == 3
    tga.header[16] = 16
    out = bytearray()
    for row in tga.rows:
        for b, g, r in tga.pixels(row):
            out += struct.pack("<H", 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
    return tga.file(bytes(out))


def packets(pixels: List[bytes]) -> bytes:
    out = bytearray()
    literal: List[bytes] = []

    def flush():
        for start in range(0, len(literal), 128):
            chunk = literal[start:start + 128]
            out.append(len(chunk) - 1)
            out.extend(b"".join(chunk))
        literal.clear()

    x = 0
    while x < len(pixels):
        n = 1
        while x + n < len(pixels) and n < 128 and pixels[x + n] == pixels[x]:
            n += 1
        if n >= 3:
            flush()
            out.append(127 + n)
            out.extend(pixels[x])
            x += n
        else:
            literal.append(pixels[x])
            x += 1
    flush()
    return bytes(out)


def run_on(data: bytes) -> bytes:
    """Run-length packets over the whole picture, so that runs and literal
    stretches go on from one row into the next."""
    tga = Targa(data)
    tga.header[2] += 8
    return tga.file(packets([p for row in tga.rows for p in tga.pixels(row)]))


def run_length(data: bytes) -> bytes:
    """Run-length packets row by row."""
    tga = Targa(data)
    tga.header[2] += 8
    return tga.file(b"".join(packets(tga.pixels(row)) for row in tga.rows))


def raw(*args: str):
    return magick(*PLASMA, *args, "-compress", "None", coder="TGA")


RLE = Write({}, {"topDown": False, "rightToLeft": False})
RAW = Write({"RLE": "0"}, {"topDown": False})

CASES = [
    Case("colour-mapped", raw("-colors", "200", "-type", "palette"), {"type": 1, "depth": 8, "entrySize": 24},
         {"bitCode": 8, "compression": "None"},
         writes=[Write({}, {"type": 9, "mapLength": 256, "entrySize": 24}), Write({"RLE": "0"}, {"type": 1})]),
    Case("colour-mapped RLE", magick(*PLASMA, "-colors", "200", "-type", "palette", "-compress", "RLE", coder="TGA"),
         {"type": 9}, {"compression": "Run Length Encoding"}, writes=[RAW]),
    Case("colour-mapped netpbm", piped(PLASMA + ["-colors", "16"], ["pamtotga", "-cmap"]), {"type": 9, "mapLength": 16},
         {"bitCode": 8}, writes=[RLE]),
    Case("true colour", raw(), {"type": 2, "depth": 24}, {"bitCode": 24},
         writes=[Write({}, {"type": 10, "depth": 24}), Write({"RLE": "0"}, {"type": 2})]),
    Case("true colour RLE", magick(*PLASMA, "-compress", "RLE", coder="TGA"), {"type": 10}, writes=[RAW]),
    Case("true colour netpbm", piped(PLASMA, ["pamtotga"]), {"type": 10}, writes=[RAW]),
    Case("long runs RLE", magick(*BANDS, "-compress", "RLE", coder="TGA"), {"type": 10}, writes=[RLE]),
    Case("grey", raw("-colorspace", "Gray"), {"type": 3, "depth": 8}, {"bitCode": 8},
         writes=[Write({}, {"type": 9}), RAW]),
    Case("grey RLE", magick(*PLASMA, "-colorspace", "Gray", "-compress", "RLE", coder="TGA"), {"type": 11},
         writes=[RLE]),
    Case("32-bit alpha", raw(*ALPHA), {"type": 2, "depth": 32, "alphaBits": 8}, {"bitCode": 32, "transparency": 3},
         writes=[Write({}, {"depth": 32, "alphaBits": 8}), Write({"RLE": "0"}, {"type": 2, "alphaBits": 8})]),
    Case("top-down", transformed(raw(), top_down), {"type": 2, "topDown": True}, writes=[RLE]),
    Case("top-down colour-mapped", transformed(raw("-colors", "50", "-type", "palette"), top_down),
         {"type": 1, "topDown": True}, writes=[RAW]),
    Case("right-to-left", transformed(raw(), right_to_left), {"rightToLeft": True}, writes=[RLE]),
    Case("16-bit", transformed(raw(), sixteen_bit), {"type": 2, "depth": 16}, {"bitCode": 16}, precision=(5, 5, 5),
         writes=[Write({}, {"type": 10, "depth": 16}), Write({"RLE": "0"}, {"depth": 16})]),
    Case("16-bit RLE", transformed(transformed(raw(), sixteen_bit), run_length), {"type": 10, "depth": 16},
         precision=(5, 5, 5), writes=[RAW]),
    Case("packets across rows", transformed(magick(*BANDS, "-colors", "30", "-type", "palette", "-compress", "None",
                                                   coder="TGA"), run_on), {"type": 9}, writes=[RAW]),
]
