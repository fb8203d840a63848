"""Cursor 159, the magnifier shown over a preview picture, and the writing
of 32 x 32 monochrome cursor files; make_cursors.py puts it in the library.
"""
import struct

SIZE = 32
CURSOR_ID = 159
LENS_CENTRE, LENS_RADIUS, RIM = 11, 8, 2


def pixel(x, y):
    """'black', 'white' or None (clear) at x, y, top row first."""
    distance = ((x - LENS_CENTRE) ** 2 + (y - LENS_CENTRE) ** 2) ** 0.5
    if LENS_RADIUS - RIM <= distance <= LENS_RADIUS:
        return "black"
    if distance < LENS_RADIUS - RIM:
        return "white"
    # The handle runs down to the right from the rim.
    along = (x + y) / 2
    across = abs(x - y)
    if LENS_CENTRE + LENS_RADIUS * 0.7 <= along <= 27 and across <= 2:
        return "black"
    return None


def cur_bytes(pixel, hot_spot):
    """A 32 x 32 monochrome cursor file of `pixel` (x, y -> 'black', 'white' or None)."""
    xor_rows, and_rows = [], []
    for y in range(SIZE):
        xor_bits = and_bits = 0
        for x in range(SIZE):
            value = pixel(x, y)
            bit = 1 << (31 - x)
            if value is None:
                and_bits |= bit
            elif value == "white":
                xor_bits |= bit
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    # Rows are stored bottom-up; the colour table is black, white.
    xor_plane = b"".join(reversed(xor_rows))
    and_plane = b"".join(reversed(and_rows))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(xor_plane) + len(and_plane), 0, 0, 2, 0)
    image = header + bytes((0, 0, 0, 0, 255, 255, 255, 0)) + xor_plane + and_plane
    return (struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, *hot_spot, len(image), 22)
            + image)

