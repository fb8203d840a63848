"""Reference cases for Wavefront RLA images. No tool at hand writes them, so
the fixtures come from the small encoder below. ImageMagick 6.9's reader
rejects every file's pixel data ("corrupt image"), even a 1 x 1 one, so the
small decoder below, run as this file's main program, is the reference for
the fixtures and for vistrel's files alike:

  python3 rla_cases.py FILE.rla > FILE.pnm
"""

import struct
import sys
from typing import List

from harness import Case, Write, magick, transformed

NAME = "rla"
EXTENSION = "rla"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
# Long stretches of one value, so runs reach their limit.
BANDS = ["-size", "301x20", "gradient:navy-gold", "-depth", "8"]


def describe(data: bytes) -> dict:
    if len(data) < 740:
        return {}
    left, right, bottom, top = struct.unpack_from(">4h", data, 0)
    storage, channels, mattes = struct.unpack_from(">3h", data, 18)
    return {"width": right - left + 1, "height": top - bottom + 1, "storage": storage, "channels": channels,
            "mattes": mattes, "bits": struct.unpack_from(">h", data, 658)[0]}


def run_length(samples: bytes) -> bytes:
    """Runs of 3 to 128 as (count - 1, value), other stretches as
    (256 - count, bytes)."""
    out = bytearray()
    literal = bytearray()

    def flush() -> None:
        for start in range(0, len(literal), 128):
            chunk = literal[start:start + 128]
            out.extend(bytes([256 - len(chunk)]) + chunk)
        literal.clear()

    i = 0
    while i < len(samples):
        n = 1
        while i + n < len(samples) and n < 128 and samples[i + n] == samples[i]:
            n += 1
        if n >= 3:
            flush()
            out.extend(bytes([n - 1, samples[i]]))
            i += n
        else:
            literal.append(samples[i])
            i += 1
    flush()
    return bytes(out)


def encode(width: int, height: int, planes: List[List[bytes]], mattes: int) -> bytes:
    """planes[k][c]: channel c of the k-th scanline from the bottom."""
    channels = len(planes[0]) - mattes
    header = bytearray(740)
    struct.pack_into(">4h", header, 0, 0, width - 1, 0, height - 1)
    struct.pack_into(">4h", header, 8, 0, width - 1, 0, height - 1)
    struct.pack_into(">5h", header, 16, 1, 0, channels, mattes, 0)
    description = b"rgb" if channels == 3 else b"y"
    header[580:580 + len(description)] = description
    struct.pack_into(">h", header, 658, 8)
    struct.pack_into(">h", header, 662, 8 if mattes else 0)
    body = bytearray()
    offsets = []
    start = 740 + 4 * height
    for scanline in planes:
        offsets.append(start + len(body))
        for channel in scanline:
            code = run_length(channel)
            body += struct.pack(">H", len(code)) + code
    return bytes(header) + b"".join(struct.pack(">I", o) for o in offsets) + bytes(body)


def from_pnm(channels: int, mattes: int = 0):
    """A fixture from ImageMagick's raw "rgb", "gray" or "rgba" samples after
    the line with the size that `raw` writes."""

    def transform(data: bytes) -> bytes:
        line, pixels = data.split(b"\n", 1)
        width, height = (int(v) for v in line.split())
        per_pixel = channels + mattes
        rows = [pixels[y * width * per_pixel:(y + 1) * width * per_pixel] for y in range(height)]
        planes = [[row[c::per_pixel] for c in range(per_pixel)] for row in reversed(rows)]
        return encode(width, height, planes, mattes)

    return transform


def raw(args: List[str], coder: str):
    """ImageMagick's raw samples, after a line with the size."""

    def make(tools, out) -> None:
        size = tools.magick(*args, "-format", "%w %h", "info:").decode().split()
        out.write_bytes(("%s %s\n" % (size[0], size[1])).encode() + tools.magick(*args, "%s:-" % coder))

    return make


def decode(data: bytes) -> bytes:
    """The colour channels as PPM (three channels) or PGM (one), with an
    8-bit matte after three colour channels as PAM's alpha; auxiliary
    channels are skipped."""
    left, right, bottom, top = struct.unpack_from(">4h", data, 0)
    colours, mattes = struct.unpack_from(">2h", data, 20)
    matte_bits = struct.unpack_from(">h", data, 662)[0]
    alpha = colours == 3 and mattes >= 1 and matte_bits == 8
    channels = colours + (1 if alpha else 0)
    width, height = right - left + 1, top - bottom + 1
    rows = []
    for k in range(height):
        at = struct.unpack_from(">I", data, 740 + 4 * k)[0]
        planes = []
        for _ in range(channels):
            length = struct.unpack_from(">H", data, at)[0]
            code, at = data[at + 2:at + 2 + length], at + 2 + length
            samples, i = bytearray(), 0
            while i < len(code):
                count = code[i]
                if count >= 128:
                    samples += code[i + 1:i + 1 + 256 - count]
                    i += 1 + 256 - count
                else:
                    samples += bytes([code[i + 1]]) * (count + 1)
                    i += 2
            planes.append(bytes(samples[:width]))
        rows.append(bytes(planes[c][x] for x in range(width) for c in range(channels)))
    if alpha:
        header = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height)
    else:
        header = b"%s\n%d %d\n255\n" % (b"P6" if channels == 3 else b"P5", width, height)
    return header + b"".join(reversed(rows))


REFERENCE = [sys.executable, __file__]
WRITE = Write({}, {"channels": 3, "mattes": 0})

CASES = [
    Case("RGB", transformed(raw(PLASMA, "rgb"), from_pnm(3)), {"channels": 3, "width": 37, "height": 23},
         {"bitCode": 24, "compression": "Run Length Encoding"}, writes=[WRITE], via=REFERENCE),
    Case("RGB long runs", transformed(raw(BANDS, "rgb"), from_pnm(3)), {"channels": 3, "width": 301},
         writes=[WRITE], via=REFERENCE),
    Case("grey", transformed(raw(PLASMA + ["-colorspace", "gray"], "gray"), from_pnm(1)), {"channels": 1},
         {"bitCode": 8}, via=REFERENCE),
    Case("RGB with matte", transformed(raw(PLASMA + ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"],
                                           "rgba"), from_pnm(3, 1)),
         {"channels": 3, "mattes": 1}, {"bitCode": 32, "transparency": 3}, via=REFERENCE),
]


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as source:
        sys.stdout.buffer.write(decode(source.read()))
