"""Reference cases for Windows and OS/2 bitmaps.

ImageMagick and netpbm write the fixtures; the variants neither writes (RLE4,
RLE8 with deltas, top-down rows) are rewritten from their files by the small
encoders below, which share nothing with vistrel's code."""

import struct
from collections import Counter
from typing import List, Optional

from harness import Case, Write, magick, piped, transformed

NAME = "bmp"
EXTENSION = "bmp"

# Odd sizes, so rows need padding and 4-bit rows end in half a byte.
PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
# Rows of one colour, longer than one run can hold.
BANDS = ["-size", "301x40", "gradient:navy-gold"]
# Flat areas on a common background: what deltas are for.
SHAPES = ["-size", "45x31", "xc:white", "-fill", "red", "-draw", "circle 22,15 22,4",
          "-fill", "blue", "-draw", "rectangle 3,3 9,27"]


ALPHA_RAMP = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]


def same_transparent_pixels(tools, fixture) -> Optional[str]:
    """Pixels with alpha 0 are those ImageMagick reads with alpha 0."""
    width, _, expected = tools.reference_rgba(fixture)
    _, _, actual = tools.vistrel_rgba(fixture)
    wrong = [i // 4 for i in range(3, len(expected), 4) if (expected[i] == 0) != (actual[i] == 0)]
    return None if not wrong else "%d pixels differ in transparency; first at (%d,%d)" % (
        len(wrong), wrong[0] % width, wrong[0] // width)


def palette(colors: int) -> List[str]:
    # ImageMagick compresses palettised files unless told otherwise.
    return ["-colors", str(colors), "-type", "palette", "-compress", "None"]


def describe(data: bytes) -> dict:
    """The facts of a file's headers that the cases state."""
    if len(data) < 18 or data[:2] != b"BM":
        return {}
    size = struct.unpack_from("<I", data, 14)[0]
    if size == 12:
        width, height, _, bits = struct.unpack_from("<HHHH", data, 18)
        return {"header": 12, "width": width, "height": height, "bits": bits, "compression": 0, "topDown": False}
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    return {"header": size, "width": width, "height": abs(height), "bits": bits, "compression": compression,
            "topDown": height < 0}


# ---- Rewriting uncompressed files ---------------------------------------------------------

class Bitmap:
    """An uncompressed bottom-up file with a 40-byte or longer header, as rows of bytes."""

    def __init__(self, data: bytes):
        self.offset = struct.unpack_from("<I", data, 10)[0]
        self.info = bytearray(data[14:self.offset])
        self.width, self.height, _, self.bits, compression = struct.unpack_from("<iiHHI", data, 18)
        assert self.height > 0 and compression == 0, "needs an uncompressed bottom-up file"
        stride = (self.width * self.bits + 31) // 32 * 4
        self.rows = [data[self.offset + r * stride:self.offset + (r + 1) * stride] for r in range(self.height)]

    def pixels(self, row: bytes) -> List[int]:
        assert self.bits in (4, 8), "needs palette indices of 4 or 8 bits"
        if self.bits == 8:
            return list(row[:self.width])
        return [(row[x // 2] >> (0 if x % 2 else 4)) & 15 for x in range(self.width)]

    def file(self, pixel_data: bytes, height: int, compression: int) -> bytes:
        info = bytearray(self.info)
        struct.pack_into("<i", info, 8, height)
        struct.pack_into("<I", info, 16, compression)
        struct.pack_into("<I", info, 20, len(pixel_data) if compression else 0)
        return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixel_data), 0, 0, 14 + len(info)) + info + pixel_data


def top_down(data: bytes) -> bytes:
    bitmap = Bitmap(data)
    return bitmap.file(b"".join(reversed(bitmap.rows)), -bitmap.height, 0)


def absolute_nibbles(values: List[int]) -> bytes:
    packed = bytes((values[i] << 4) | (values[i + 1] if i + 1 < len(values) else 0) for i in range(0, len(values), 2))
    return bytes([0, len(values)]) + packed + (b"\0" if len(packed) % 2 else b"")


def rle4(data: bytes) -> bytes:
    """RLE4 whose runs repeat two-pixel patterns, as RLE4 allows and vistrel's
    writer never does; other pixels go out as absolute runs."""
    bitmap = Bitmap(data)
    assert bitmap.bits == 4
    out = bytearray()

    def flush(literal: List[int]) -> None:
        for start in range(0, len(literal), 255):
            chunk = literal[start:start + 255]
            out.extend(absolute_nibbles(chunk) if len(chunk) >= 3 else b"".join(bytes([1, v << 4]) for v in chunk))

    for number, row in enumerate(bitmap.rows):
        p = bitmap.pixels(row)
        literal: List[int] = []
        x = 0
        while x < len(p):
            n = 1
            while x + n < len(p) and n < 255 and p[x + n] == p[x + n % 2]:
                n += 1
            if n >= 4:
                flush(literal)
                literal = []
                out += bytes([n, p[x] << 4 | p[x + 1]])
                x += n
            else:
                literal.append(p[x])
                x += 1
        flush(literal)
        out += bytes([0, 1 if number == bitmap.height - 1 else 0])
    return bitmap.file(bytes(out), bitmap.height, 2)


def rle8_with_deltas(data: bytes) -> bytes:
    """RLE8 from a 4- or 8-bit file, skipping background with deltas within a
    row and down to the next, and ending rows early. Skipped pixels read as
    index 0, so the most frequent colour is moved to index 0 first. The data
    runs to the end of the last row before end-of-bitmap, since ImageMagick
    reports anything shorter as a truncated file."""
    bitmap = Bitmap(data)
    rows = [bitmap.pixels(row) for row in bitmap.rows]
    background = Counter(v for row in rows for v in row).most_common(1)[0][0]
    swap = {0: background, background: 0}
    rows = [[swap.get(v, v) for v in row] for row in rows]
    header_size = struct.unpack_from("<I", bitmap.info, 0)[0]
    table = bitmap.info[header_size:]
    entries = [bytes(table[i:i + 4]) for i in range(0, len(table), 4)]
    entries += [b"\0\0\0\0"] * (256 - len(entries))
    entries[0], entries[background] = entries[background], entries[0]
    bitmap.info[header_size:] = b"".join(entries)
    struct.pack_into("<H", bitmap.info, 14, 8)
    struct.pack_into("<I", bitmap.info, 32, 0)

    out = bytearray()
    x = 0
    for y, row in enumerate(rows):
        moved_down = False
        while x < len(row):
            zeros = len(row) - x if not any(row[x:]) else next(i for i, v in enumerate(row[x:]) if v)
            if x + zeros == len(row):
                if y + 1 < len(rows) and not any(rows[y + 1][:x]):
                    out += bytes([0, 2, 0, 1])
                    moved_down = True
                break
            if zeros >= 3:
                step = min(zeros, 255)
                out += bytes([0, 2, step, 0])
                x += step
                continue
            n = 1
            while x + n < len(row) and row[x + n] == row[x] and n < 255:
                n += 1
            out += bytes([n, row[x]])
            x += n
        if not moved_down:
            out += bytes([0, 0])
            x = 0
    out += bytes([0, 1])
    return bitmap.file(bytes(out), bitmap.height, 1)


# ---- The cases ------------------------------------------------------------------------------

WINDOWS = Write({}, {"header": 40})
OS2 = Write({"Format": "1"}, {"header": 12})

CASES = [
    Case("1-bit", magick(*PLASMA, "-monochrome", coder="BMP3"), {"header": 40, "bits": 1},
         {"bitCode": 1}, writes=[WINDOWS, OS2]),
    Case("1-bit netpbm", piped(PLASMA + ["-monochrome"], ["ppmtobmp", "-windows", "-bpp=1"]),
         {"header": 40, "bits": 1}, writes=[OS2]),
    Case("4-bit", magick(*PLASMA, *palette(16), coder="BMP3"), {"header": 40, "bits": 4, "compression": 0},
         {"bitCode": 4}, writes=[WINDOWS, OS2, Write({"RLE": "1"}, {"header": 40, "compression": 2})]),
    Case("4-bit OS/2", magick(*PLASMA, *palette(16), coder="BMP2"), {"header": 12, "bits": 4},
         writes=[WINDOWS, Write({"RLE": "1"}, {"compression": 2})]),
    Case("8-bit", magick(*PLASMA, *palette(200), coder="BMP3"), {"header": 40, "bits": 8, "compression": 0},
         {"bitCode": 8}, writes=[WINDOWS, OS2, Write({"RLE": "1"}, {"compression": 1}),
                                 Write({"Format": "1", "RLE": "1"}, {"header": 12, "compression": 0})]),
    Case("8-bit OS/2 netpbm", piped(PLASMA + palette(200), ["ppmtobmp", "-os2", "-bpp=8"]),
         {"header": 12, "bits": 8}, writes=[WINDOWS]),
    Case("8-bit long runs", magick(*BANDS, *palette(40), coder="BMP3"), {"bits": 8},
         writes=[Write({"RLE": "1"}, {"compression": 1})]),
    Case("4-bit long runs", magick(*BANDS, *palette(12), coder="BMP3"), {"bits": 4},
         writes=[Write({"RLE": "1"}, {"compression": 2})]),
    Case("RLE8", magick(*PLASMA, *palette(200), "-compress", "RLE", coder="BMP3"), {"bits": 8, "compression": 1},
         {"compression": "Run Length Encoding"}, writes=[WINDOWS, Write({"RLE": "1"}, {"compression": 1})]),
    Case("RLE8 long runs", magick(*BANDS, *palette(40), "-compress", "RLE", coder="BMP3"),
         {"bits": 8, "compression": 1}),
    Case("RLE8 deltas", transformed(magick(*SHAPES, *palette(4), coder="BMP3"), rle8_with_deltas),
         {"bits": 8, "compression": 1}, writes=[WINDOWS]),
    Case("RLE4", transformed(magick(*PLASMA, *palette(16), coder="BMP3"), rle4), {"bits": 4, "compression": 2},
         {"compression": "Run Length Encoding"}, writes=[WINDOWS]),
    Case("RLE4 shapes", transformed(magick(*SHAPES, *palette(3), coder="BMP3"), rle4),
         {"bits": 4, "compression": 2}, writes=[Write({"RLE": "1"}, {"compression": 2})]),
    Case("16-bit 5:6:5", magick(*PLASMA, "-define", "bmp:subtype=RGB565", coder="BMP"),
         {"header": 124, "bits": 16, "compression": 3}, {"bitCode": 565}, precision=(5, 6, 5),
         # The 12-byte header cannot say 5:6:5, so "OS/2" keeps the Windows header.
         writes=[Write({}, {"header": 40, "compression": 3}), Write({"Format": "1"}, {"header": 40})]),
    Case("16-bit 5:5:5 masks", magick(*PLASMA, "-define", "bmp:subtype=RGB555", coder="BMP"),
         {"header": 124, "bits": 16, "compression": 3}, {"bitCode": 16}, precision=(5, 5, 5),
         writes=[Write({}, {"header": 40, "compression": 0})]),
    Case("24-bit", magick(*PLASMA, coder="BMP3"), {"header": 40, "bits": 24}, {"bitCode": 24},
         writes=[WINDOWS, OS2]),
    Case("24-bit 124-byte header", magick(*PLASMA, coder="BMP"), {"header": 124, "bits": 24}, writes=[WINDOWS]),
    Case("24-bit OS/2", magick(*PLASMA, coder="BMP2"), {"header": 12, "bits": 24}, writes=[WINDOWS]),
    Case("24-bit OS/2 netpbm", piped(PLASMA, ["ppmtobmp", "-os2"]), {"header": 12, "bits": 24}),
    Case("24-bit resolution", magick(*PLASMA, "-units", "PixelsPerInch", "-density", "300", coder="BMP3"),
         {"bits": 24}, {"resolution": [300, 300]}),
    Case("32-bit with alpha", magick(*PLASMA, "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", coder="BMP"),
         {"header": 124, "bits": 32, "compression": 3}, {"bitCode": 32, "transparency": 3}),
    # ImageMagick widens fields by shifting (a 4-bit 12 is 192), vistrel by
    # repeating their bits (204, so that 15 is 255): the top bits must agree.
    Case("16-bit 4:4:4:4", magick(*PLASMA, *ALPHA_RAMP, "-define", "bmp:subtype=ARGB4444", coder="BMP"),
         {"header": 124, "bits": 16, "compression": 3}, {"bitCode": 32, "transparency": 3}, precision=(4, 4, 4),
         tolerance=15),
    # A set 1-bit alpha field is 128 to ImageMagick and 255 to vistrel: the
    # same pixels must be transparent.
    Case("16-bit 1:5:5:5", magick(*PLASMA, "-alpha", "set", "-region", "9x7+4+3", "-alpha", "transparent",
                                  "+region", "-define", "bmp:subtype=ARGB1555", coder="BMP"),
         {"header": 124, "bits": 16, "compression": 3}, {"bitCode": 32, "transparency": 3}, precision=(5, 5, 5),
         alpha="ignore", checks=[("transparent pixels", same_transparent_pixels)]),
    Case("32-bit without masks", magick(*PLASMA, "-alpha", "set", "-define", "bmp3:alpha=true", coder="BMP3"),
         {"header": 40, "bits": 32, "compression": 0}, {"bitCode": 32}, alpha="opaque", writes=[OS2]),
    Case("top-down 24-bit", transformed(magick(*PLASMA, coder="BMP3"), top_down),
         {"bits": 24, "topDown": True}, writes=[Write({}, {"topDown": False})]),
    Case("top-down 4-bit", transformed(magick(*PLASMA, *palette(16), coder="BMP3"), top_down),
         {"bits": 4, "topDown": True}, writes=[WINDOWS]),
]
