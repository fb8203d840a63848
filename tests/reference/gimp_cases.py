"""Reference cases for GIMP XCF files. ImageMagick reads XCF but does not
write it, so the files are laid out here, from pixels ImageMagick draws,
with the encoder below (which shares nothing with vistrel's reader).
ImageMagick reads neither uncompressed tiles nor indexed layers: the unit
tests cover those."""

import struct

from harness import Case

NAME = "gimp"
EXTENSION = "xcf"

TILE = 64
RGB, RGBA, GREY = 0, 1, 2


def describe(data: bytes) -> dict:
    if data[:9] != b"gimp xcf ":
        return {}
    width, height, base = struct.unpack_from(">III", data, 14)
    return {"width": width, "height": height, "base": base}


def rle_channel(values: bytes) -> bytes:
    out = bytearray()
    i = 0
    while i < len(values):
        run = 1
        while i + run < len(values) and values[i + run] == values[i] and run < 65535:
            run += 1
        if run >= 3:
            out += bytes([127]) + struct.pack(">H", run) + bytes([values[i]]) if run > 128 else bytes([run - 1, values[i]])
            i += run
            continue
        start = i
        while i < len(values) and i - start < 65535 and not (i + 2 < len(values) and values[i] == values[i + 1] == values[i + 2]):
            i += 1
        literal = values[start:i]
        out += (bytes([128]) + struct.pack(">H", len(literal)) if len(literal) > 127 else bytes([256 - len(literal)])) + literal
    return bytes(out)


def xcf(width: int, height: int, base: int, layer_type: int, channels: int, pixels: bytes, rle: bool) -> bytes:
    """One layer of `channels` bytes per pixel (rows top down, channels together)."""
    out = bytearray(b"gimp xcf file\0" + struct.pack(">III", width, height, base))
    out += struct.pack(">IIB", 17, 1, 1 if rle else 0) + struct.pack(">II", 0, 0)
    layer_list = len(out)
    out += bytes(12)
    struct.pack_into(">I", out, layer_list, len(out))
    out += struct.pack(">III", width, height, layer_type) + struct.pack(">I", 6) + b"layer\0"
    out += struct.pack(">IIII", 6, 4, 255, 0) + bytes(4)  # opacity, end of properties
    hierarchy_pointer = len(out)
    out += bytes(8)
    struct.pack_into(">I", out, hierarchy_pointer, len(out))
    out += struct.pack(">III", width, height, channels)
    level_pointer = len(out)
    out += bytes(8)
    struct.pack_into(">I", out, level_pointer, len(out))
    out += struct.pack(">II", width, height)
    columns, rows = (width + TILE - 1) // TILE, (height + TILE - 1) // TILE
    tile_list = len(out)
    out += bytes(4 * columns * rows + 4)
    for number in range(columns * rows):
        left, top = number % columns * TILE, number // columns * TILE
        w, h = min(TILE, width - left), min(TILE, height - top)
        tile = b"".join(pixels[((top + y) * width + left) * channels:((top + y) * width + left + w) * channels]
                        for y in range(h))
        struct.pack_into(">I", out, tile_list + 4 * number, len(out))
        if rle:
            out += b"".join(rle_channel(tile[c::channels]) for c in range(channels))
        else:
            out += tile
    return bytes(out)


# Layer type: ImageMagick's raw coder, channels, image base type.
LAYOUTS = {RGB: ("rgb", 3, 0), RGBA: ("rgba", 4, 0), GREY: ("gray", 1, 1)}


def drawn(args, layer_type: int, rle: bool):
    def make(tools, out):
        width, height = (int(v) for v in tools.magick(*args, "-format", "%w %h", "info:").split())
        coder, channels, base = LAYOUTS[layer_type]
        pixels = tools.magick(*args, "-depth", "8", coder + ":-")
        out.write_bytes(xcf(width, height, base, layer_type, channels, pixels, rle))
    return make


PLASMA = ["-seed", "7", "-size", "150x70", "plasma:"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"]

CASES = [
    Case("RGB run-length", drawn(PLASMA, RGB, True), {"base": 0}, {"bitCode": 24, "compression": "Run Length Encoding"}),
    Case("RGBA run-length", drawn(PLASMA + ALPHA, RGBA, True), {"base": 0}, {"bitCode": 32, "transparency": 3}),
    Case("grey", drawn(PLASMA + ["-colorspace", "Gray"], GREY, True), {"base": 1}, {"bitCode": 8}),
]
