"""Pictures from the icon theme, composed and written as Windows resources.

The toolbar strip, the icons and the cursors are put together at build time
from the theme's images: its hand-drawn 16 and 32 pixel PNGs where the size
matches, its scalable SVGs rendered by rsvg-convert for other sizes, and small
SVG drawings in the theme's style for the few pictures it has none for.
Nothing here is needed once the resources are built.
"""

import struct
import subprocess
import zlib
from pathlib import Path

# An image is (width, height, pixels): pixels a list of rows, top row first,
# each row a list of (r, g, b, a) tuples with straight (not premultiplied) alpha.


def decode_png(data):
    """The RGBA image of an 8-bit, non-interlaced PNG of any colour type."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    position, chunks, idat = 8, {}, bytearray()
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IDAT":
            idat += body
        else:
            chunks.setdefault(kind, body)
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if depth != 8 or interlace:
        raise ValueError(f"unsupported PNG: depth {depth}, interlace {interlace}")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    previous = bytearray(stride)
    palette = chunks.get(b"PLTE", b"")
    transparency = chunks.get(b"tRNS", b"")
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 255
        previous = line
        row = []
        for x in range(width):
            v = line[x * channels:(x + 1) * channels]
            if colour_type == 6:
                row.append(tuple(v))
            elif colour_type == 2:
                row.append((v[0], v[1], v[2], 255))
            elif colour_type == 4:
                row.append((v[0], v[0], v[0], v[1]))
            elif colour_type == 0:
                row.append((v[0], v[0], v[0], 255))
            else:
                index = v[0]
                alpha = transparency[index] if index < len(transparency) else 255
                row.append((*palette[index * 3:index * 3 + 3], alpha))
        rows.append(row)
    return width, height, rows


def encode_png(image):
    width, height, rows = image
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def blank(size):
    return size, size, [[(0, 0, 0, 0)] * size for _ in range(size)]


def over(base, layer, left=0, top=0):
    """`layer` drawn over `base` with its top left corner at (left, top)."""
    width, height, rows = base
    rows = [list(row) for row in rows]
    for y, line in enumerate(layer[2]):
        for x, (r, g, b, a) in enumerate(line):
            tx, ty = left + x, top + y
            if a == 0 or not (0 <= tx < width and 0 <= ty < height):
                continue
            br, bg, bb, ba = rows[ty][tx]
            out = a + ba * (255 - a) / 255
            mix = [(c * a + d * ba * (255 - a) / 255) / out for c, d in ((r, br), (g, bg), (b, bb))]
            rows[ty][tx] = (*(round(c) for c in mix), round(out))
    return width, height, rows


def mapped(image, change):
    """`image` with `change` applied to the colour of every pixel."""
    width, height, rows = image
    return width, height, [[(*change(p[:3]), p[3]) for p in row] for row in rows]


def grey(rgb):
    value = round(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2])
    return value, value, value


def negative(rgb):
    return tuple(255 - c for c in rgb)


def turned_half(image):
    width, height, rows = image
    return width, height, [row[::-1] for row in reversed(rows)]


class Theme:
    """Looks pictures up by name in an installed freedesktop icon theme."""

    def __init__(self, folder, renderer):
        self.folder = Path(folder)
        self.renderer = renderer
        self.cache = {}

    def _find(self, subfolder, name, suffix):
        found = sorted((self.folder / subfolder).glob(f"*/{name}{suffix}"))
        return found[0] if found else None

    def picture(self, name, size):
        """The theme's picture `name` at `size` pixels: its own bitmap when it has one that size."""
        key = (name, size)
        if key not in self.cache:
            bitmap = self._find(f"{size}x{size}", name, ".png")
            if bitmap:
                image = decode_png(bitmap.read_bytes())
            else:
                vector = self._find("scalable", name, ".svg")
                if vector is None:
                    raise FileNotFoundError(f"the icon theme in {self.folder} has no picture '{name}'")
                image = self.render(vector.read_bytes(), size)
            self.cache[key] = image
        return self.cache[key]

    def render(self, svg, size):
        """An SVG document (bytes) rendered at size x size pixels."""
        result = subprocess.run([self.renderer, "-w", str(size), "-h", str(size), "-f", "png"], input=svg,
                                capture_output=True, check=True)
        return decode_png(result.stdout)


def drawing(body, view=16):
    """An SVG document of a `view` x `view` canvas holding `body`."""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{view}" height="{view}" '
            f'viewBox="0 0 {view} {view}">{body}</svg>').encode()


# Picture composition: a picture is a list of layers drawn in order, each one
#   ("theme", name)            the theme's picture over the whole cell
#   ("badge", name)            the theme's picture at 5/8 size in the bottom right corner
#   ("inset", (name, size))    the theme's picture at `size` pixels in the top left corner
#   ("svg", body)              a drawing on a 16 x 16 canvas, scaled to the cell
#   ("svg32", body)            a drawing on a 32 x 32 canvas, scaled to the cell
#   ("badge-svg", body)        a drawing on a 16 x 16 canvas at 5/8 size in the bottom right corner
#   ("filter", function)       a change applied to what is drawn so far


def compose(theme, layers, size):
    image = blank(size)
    badge = max(round(size * 5 / 8), 8)
    for kind, what in layers:
        if kind == "theme":
            image = over(image, theme.picture(what, size))
        elif kind == "badge":
            image = over(image, theme.picture(what, badge), size - badge, size - badge)
        elif kind == "inset":
            image = over(image, theme.picture(*what))
        elif kind in ("svg", "svg32"):
            image = over(image, theme.render(drawing(what, 16 if kind == "svg" else 32), size))
        elif kind == "badge-svg":
            image = over(image, theme.render(drawing(what), badge), size - badge, size - badge)
        elif kind == "filter":
            image = what(image)
        else:
            raise ValueError(f"unknown layer kind {kind}")
    return image


def on_key_colour(image, face, key):
    """RGB rows of `image` for a masked bitmap: clear pixels become `key`, the
    others are blended over `face`, the colour they will be shown on."""
    rows = []
    for line in image[2]:
        row = []
        for r, g, b, a in line:
            if a < 96:
                row.append(key)
            else:
                row.append(tuple(round((c * a + f * (255 - a)) / 255) for c, f in zip((r, g, b), face)))
        rows.append(row)
    return rows


def bmp_bytes(rows):
    """A 24-bit bottom-up BMP of `rows` (top row first, tuples of r, g, b)."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        body += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(body), 0, 0, 14 + len(header)) + header + body


def _dib_entry(image):
    """A 32-bit DIB with its AND mask, as icons and cursors store it."""
    width, height, rows = image
    colour, mask = bytearray(), bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def _directory(kind, images, fields):
    """An icon (kind 1) or cursor (kind 2) file of `images`; `fields(image)`
    gives each entry's planes/hot-spot x and bit count/hot-spot y."""
    entries = []
    for image in images:
        # 256-pixel images are stored as PNG, as Windows Vista and later read them.
        entries.append((image, encode_png(image) if image[0] >= 256 else _dib_entry(image)))
    offset = 6 + 16 * len(entries)
    header = struct.pack("<HHH", 0, kind, len(entries))
    body = b""
    for image, data in entries:
        size = image[0] if image[0] < 256 else 0
        header += struct.pack("<BBBBHHII", size, size, 0, 0, *fields(image), len(data), offset + len(body))
        body += data
    return header + body


def ico_bytes(images):
    return _directory(1, images, lambda image: (1, 32))


def cur_bytes(image, hot_spot):
    return _directory(2, [image], lambda _: hot_spot)
