"""Draws the library's cursors as 32 x 32 monochrome cursor files: the
mouse modes' 107 (drag-scrolling, four arrows), 136 (the crosshair of the
crop selection) and 137 (the dropper of colour information), each black with
a white rim, and the preview's magnifier 159 (make_preview_cursor.py); and
the one resource script that names them all. (The linker cannot merge the
cursors of two compiled resource scripts.)

Usage: make_cursors.py OUTPUT_FOLDER
"""
import sys
from pathlib import Path

import make_preview_cursor
from make_preview_cursor import SIZE, cur_bytes

CENTRE = 15


def four_arrows(x, y):
    dx, dy = x - CENTRE, y - CENTRE
    if abs(dx) <= 11 and dy == 0 or abs(dy) <= 11 and dx == 0:
        return True
    # Heads: a triangle at each end of the cross.
    for along, across in ((dx, dy), (-dx, dy), (dy, dx), (-dy, dx)):
        if 7 <= along <= 11 and abs(across) <= 11 - along:
            return True
    return False


def crosshair(x, y):
    dx, dy = x - CENTRE, y - CENTRE
    return (dy == 0 and 3 <= abs(dx) <= 13) or (dx == 0 and 3 <= abs(dy) <= 13) or (dx == 0 and dy == 0)


def dropper(x, y):
    # The tip is the hot spot at the bottom left; the body runs up to the right.
    along = (x - (SIZE - 1 - y)) / 2
    position = (x + (SIZE - 1 - y)) / 2
    across = abs(along)
    if 1 <= position <= 8 and across <= 0.6:
        return True
    if 8 < position <= 19 and across <= 2:
        return True
    bulb = ((x - 24) ** 2 + (y - 7) ** 2) ** 0.5
    return bulb <= 4.5


CURSORS = (
    (107, "drag", four_arrows, (CENTRE, CENTRE)),
    (136, "crop", crosshair, (CENTRE, CENTRE)),
    (137, "color", dropper, (1, SIZE - 2)),
)


def with_rim(shape):
    """Black where the shape is, white around it, clear elsewhere."""
    def pixel(x, y):
        if shape(x, y):
            return "black"
        near = any(shape(x + i, y + j) for i in (-1, 0, 1) for j in (-1, 0, 1))
        return "white" if near else None
    return pixel


def main():
    output = Path(sys.argv[1]).resolve()
    output.mkdir(parents=True, exist_ok=True)
    files = [(number, name, cur_bytes(with_rim(shape), hot_spot)) for number, name, shape, hot_spot in CURSORS]
    centre = make_preview_cursor.LENS_CENTRE
    files.append((make_preview_cursor.CURSOR_ID, "preview", cur_bytes(make_preview_cursor.pixel, (centre, centre))))
    lines = []
    for number, name, data in files:
        cursor = output / f"{name}.cur"
        cursor.write_bytes(data)
        # Full paths: the resource compiler runs in another folder.
        lines.append(f'{number} CURSOR "{cursor.as_posix()}"\n')
    (output / "cursors.rc").write_text("".join(lines))


if __name__ == "__main__":
    main()
