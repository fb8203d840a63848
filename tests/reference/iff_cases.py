"""Reference cases for IFF interleaved bitmaps: netpbm's ppmtoilbm writes
the fixtures and its ilbmtoppm decodes them and vistrel's output
(ImageMagick has no ILBM coder)."""

import struct

from harness import Case, Write, piped, transformed

NAME = "iff"
EXTENSION = "iff"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
# Rows of one colour, longer than one ByteRun1 packet can hold.
BANDS = ["-size", "300x20", "gradient:navy-gold"]
# ilbmtoppm reads chunky rows without the pad byte that makes them even, so
# the chunky form is compared on even widths.
EVEN = ["-seed", "7", "-size", "38x23", "plasma:", "-colors", "200"]
VIA = ["ilbmtoppm"]


def describe(data: bytes) -> dict:
    if len(data) < 12 or data[:4] != b"FORM":
        return {}
    facts = {"form": data[8:12].decode("latin-1")}
    offset = 12
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from(">I", data, offset + 4)[0]
        if chunk == b"BMHD":
            facts.update(planes=data[offset + 16], compression=data[offset + 18])
        offset += 8 + size + (size & 1)
    return facts


def with_mask_planes(data: bytes) -> bytes:
    """An uncompressed ILBM with masking 1: a mask plane (a pattern no colour
    plane has) after each row's planes, as paint programs write them."""
    offset, chunks = 12, []
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from(">I", data, offset + 4)[0]
        chunks.append([chunk, bytearray(data[offset + 8:offset + 8 + size])])
        offset += 8 + size + (size & 1)
    bmhd = next(body for chunk, body in chunks if chunk == b"BMHD")
    width, height = struct.unpack_from(">HH", bmhd, 0)
    planes, compression = bmhd[8], bmhd[10]
    assert compression == 0
    bmhd[9] = 1
    row = (width + 15) // 16 * 2
    for entry in chunks:
        if entry[0] == b"BODY":
            body, masked = entry[1], bytearray()
            for y in range(height):
                masked += body[y * planes * row:(y + 1) * planes * row] + bytes([0x5A ^ y & 0xFF]) * row
            entry[1] = masked
    out = bytearray()
    for chunk, body in chunks:
        out += chunk + struct.pack(">I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
    return b"FORM" + struct.pack(">I", 4 + len(out)) + data[8:12] + bytes(out)


def colors(count: int) -> list:
    return PLASMA + ["-colors", str(count)]


ILBM_RAW = Write({"RLE": "0"}, {"form": "ILBM", "compression": 0})
ILBM_RLE = Write({}, {"form": "ILBM", "compression": 1})
CHUNKY = Write({"Type": "LBM"}, {"form": "PBM ", "compression": 1})
CHUNKY_RAW = Write({"Type": "LBM", "RLE": "0"}, {"form": "PBM ", "compression": 0})

CASES = [
    Case("1 plane", piped(colors(2), ["ppmtoilbm"]), {"planes": 1, "compression": 1}, {"bitCode": 1}, via=VIA,
         writes=[ILBM_RAW, ILBM_RLE]),
    Case("4 planes", piped(colors(16), ["ppmtoilbm"]), {"planes": 4}, {"bitCode": 4}, via=VIA,
         writes=[ILBM_RAW, ILBM_RLE]),
    Case("5 planes", piped(colors(27), ["ppmtoilbm"]), {"planes": 5}, {"bitCode": 8}, via=VIA,
         writes=[ILBM_RLE]),
    Case("8 planes", piped(colors(200), ["ppmtoilbm", "-maxplanes", "8"]), {"planes": 8, "compression": 1},
         {"bitCode": 8, "compression": "Run Length Encoding"}, via=VIA, writes=[ILBM_RAW, ILBM_RLE]),
    Case("8 planes even width", piped(EVEN, ["ppmtoilbm", "-maxplanes", "8"]), {"planes": 8}, via=VIA,
         writes=[CHUNKY, CHUNKY_RAW]),
    Case("8 planes uncompressed", piped(colors(200), ["ppmtoilbm", "-maxplanes", "8", "-nocompress"]),
         {"planes": 8, "compression": 0}, {"compression": "None"}, via=VIA, writes=[ILBM_RLE]),
    Case("24 planes", piped(PLASMA, ["ppmtoilbm", "-24force"]), {"planes": 24, "compression": 1}, {"bitCode": 24},
         via=VIA, writes=[ILBM_RAW, ILBM_RLE]),
    Case("24 planes uncompressed", piped(PLASMA, ["ppmtoilbm", "-24force", "-nocompress"]),
         {"planes": 24, "compression": 0}, via=VIA, writes=[ILBM_RLE]),
    Case("mask planes", transformed(piped(colors(16), ["ppmtoilbm", "-nocompress"]), with_mask_planes),
         {"planes": 4, "compression": 0}, {"bitCode": 4}, via=VIA, writes=[ILBM_RLE]),
    Case("long runs", piped(BANDS + ["-colors", "40"], ["ppmtoilbm", "-maxplanes", "8"]), {"compression": 1}, via=VIA,
         writes=[ILBM_RLE, CHUNKY]),
]
