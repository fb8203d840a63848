"""Reference cases for Adobe Photoshop files: ImageMagick writes them and
reads their merged picture."""

import struct

from harness import Case, magick

NAME = "photoshop"
EXTENSION = "psd"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
LAYERS = ["(", "-size", "10x10", "xc:red", "-repage", "+3+4", ")",
          "(", "-size", "12x5", "xc:blue", "-repage", "+20+10", ")"]


def describe(data: bytes) -> dict:
    if len(data) < 30 or data[:4] != b"8BPS":
        return {}
    channels, height, width, bits, mode = struct.unpack_from(">HIIHH", data, 12)
    offset = 26
    lengths = []
    for _ in range(3):
        length = struct.unpack_from(">I", data, offset)[0]
        lengths.append(length)
        offset += 4 + length
    compression = struct.unpack_from(">H", data, offset)[0]
    return {"channels": channels, "width": width, "height": height, "bits": bits, "mode": mode,
            "compression": compression, "layers": lengths[2] > 0}


CASES = [
    Case("RGB raw", magick(*PLASMA, "-compress", "None", coder="PSD"),
         {"channels": 3, "bits": 8, "mode": 3, "compression": 0}, {"bitCode": 24}),
    Case("RGB PackBits", magick(*PLASMA, "-compress", "RLE", coder="PSD"),
         {"channels": 3, "mode": 3, "compression": 1}, {"compression": "Run Length Encoding"}),
    Case("grey", magick(*PLASMA, "-colorspace", "Gray", coder="PSD"), {"channels": 1, "mode": 1}, {"bitCode": 8}),
    # Samples of 8-bit values times 257: the high byte and ImageMagick's rounding agree.
    Case("RGB 16-bit", magick(*PLASMA, "-depth", "16", "-compress", "None", coder="PSD"),
         {"channels": 3, "bits": 16}, {"bitCode": 24}),
    Case("grey 16-bit PackBits",
         magick(*PLASMA, "-colorspace", "Gray", "-depth", "8", "-depth", "16", "-compress", "RLE", coder="PSD"),
         {"channels": 1, "bits": 16, "compression": 1}, {"bitCode": 8}),
    Case("grey PackBits", magick(*PLASMA, "-colorspace", "Gray", "-compress", "RLE", coder="PSD"),
         {"channels": 1, "mode": 1, "compression": 1}),
    Case("bitmap", magick(*PLASMA, "-monochrome", "-depth", "1", coder="PSD"), {"channels": 1, "bits": 1, "mode": 0},
         {"bitCode": 1}),
    Case("CMYK", magick(*PLASMA, "-colorspace", "CMYK", coder="PSD"), {"channels": 4, "mode": 4}, {"bitCode": 32}),
    # The alpha plane is not read. It is opaque here: where it is not, the
    # merged picture holds colours blended with white, which ImageMagick
    # takes back out.
    Case("RGB with alpha", magick(*PLASMA, "-alpha", "set", coder="PSD"),
         {"channels": 4, "mode": 3}, {"bitCode": 32, "transparency": 0}),
    Case("layered", magick(*PLASMA, *LAYERS, coder="PSD"), {"channels": 3, "layers": True}),
]
