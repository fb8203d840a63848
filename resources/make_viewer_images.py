#!/usr/bin/env python3
"""Draws the viewer's toolbar bitmap strip, status-field icons and program icon.

The strip has one 16 x 16 image per command id from 40001 on, in id order,
on a magenta background that the toolbar masks out. Commands without a
picture of their own get the initials of their keyword in the colour of
their menu group. Writes the images and the resource script that names them:

    make_viewer_images.py COMMANDS_H OUTPUT_FOLDER
"""

import re
import struct
import sys
from pathlib import Path

SIZE = 16
STRIP_IMAGES = 104
FIRST_COMMAND = 40001
STRIP_ID = 118
BACKGROUND = (255, 0, 255)

# Pictures as 16 rows of 16 characters; "." is background.
INK = {
    "k": (0, 0, 0), "w": (255, 255, 255), "g": (128, 128, 128), "l": (192, 192, 192),
    "b": (0, 64, 192), "c": (64, 160, 224), "y": (240, 200, 40), "r": (200, 32, 32),
    "n": (0, 128, 0), "o": (224, 128, 0),
}

MAGNIFIER = [
    "................", "....kkkkk.......", "...kcccccck.....", "..kcwcccccck....",
    "..kcccccccck....", "..kcccccccck....", "..kcccccccck....", "..kcccccccck....",
    "...kcccccck.....", "....kkkkkkk.....", "..........kkk...", "...........kkk..",
    "............kkk.", ".............kk.", "................", "................",
]
FOLDER = [
    "................", "................", "..kkkk..........", ".kyyyyk.........",
    ".kyyyyykkkkkkk..", ".kyyyyyyyyyyyk..", ".kyyyyyyyyyyyk..", ".kyyyyyyyyyyyk..",
    ".kyyyyyyyyyyyk..", ".kyyyyyyyyyyyk..", ".kyyyyyyyyyyyk..", ".kyyyyyyyyyyyk..",
    ".kkkkkkkkkkkkk..", "................", "................", "................",
]
FLOPPY = [
    "................", ".kkkkkkkkkkkkk..", ".kbkwwwwwwwkbk..", ".kbkwwwwwwwkbk..",
    ".kbkwwwwwwwkbk..", ".kbkkkkkkkkkbk..", ".kbbbbbbbbbbbk..", ".kbbbbbbbbbbbk..",
    ".kbbkkkkkkkbbk..", ".kbbklllllkbbk..", ".kbbklkkllkbbk..", ".kbbklkkllkbbk..",
    ".kkkkkkkkkkkkk..", "................", "................", "................",
]
RIGHT_ARROW = [
    "................", "................", "........k.......", "........kk......",
    "........knk.....", ".kkkkkkkknnk....", ".knnnnnnnnnnk...", ".knnnnnnnnnnnk..",
    ".knnnnnnnnnnk...", ".kkkkkkkknnk....", "........knk.....", "........kk......",
    "........k.......", "................", "................", "................",
]
CLOCK = [
    "................", ".....kkkkkk.....", "...kkwwwwwwkk...", "..kwwwwkwwwwwk..",
    "..kwwwwkwwwwwk..", ".kwwwwwkwwwwwwk.", ".kwwwwwkwwwwwwk.", ".kwwwwwkkkkkwwk.",
    ".kwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwk.", "..kwwwwwwwwwwk..", "..kwwwwwwwwwwk..",
    "...kkwwwwwwkk...", ".....kkkkkk.....", "................", "................",
]
CHECKER = [
    "................", ".kkkkkkkkkkkkkk.", ".kwwwllllwwwwlk.", ".kwwwllllwwwwlk.",
    ".kwwwllllwwwwlk.", ".kllllwwwwllllk.", ".kllllwwwwllllk.", ".kllllwwwwllllk.",
    ".kwwwllllwwwwlk.", ".kwwwllllwwwwlk.", ".kwwwllllwwwwlk.", ".kllllwwwwllllk.",
    ".kllllwwwwllllk.", ".kkkkkkkkkkkkkk.", "................", "................",
]
CROP = [
    "................", "...k............", "...k............", ".kkkkkkkkkkk....",
    "...k.......k....", "...k.......k....", "...k.......k....", "...k.......k....",
    "...k.......k....", "...k.......k....", "...k.......k....", "...kkkkkkkkkkkk.",
    "...........k....", "...........k....", "................", "................",
]
POINTER = [
    "................", "..k.............", "..kk............", "..kwk...........",
    "..kwwk..........", "..kwwwk.........", "..kwwwwk........", "..kwwwwwk.......",
    "..kwwwwwwk......", "..kwwwwkkkk.....", "..kwkwwk........", "..kk.kwwk.......",
    "..k...kwwk......", "......kwwk......", ".......kk.......", "................",
]
CAMERA = [
    "................", "................", ".....kkkk.......", "....kggggk......",
    ".kkkkkkkkkkkkkk.", ".kggggggggggggk.", ".kgggkkkkkgggrk.", ".kggkcccccgggk..",
    ".kggkcwcckggggk.", ".kggkcccckggggk.", ".kggkcccckggggk.", ".kgggkkkkgggggk.",
    ".kggggggggggggk.", ".kkkkkkkkkkkkkk.", "................", "................",
]
# The program's own icon: a framed landscape.
LANDSCAPE = [
    "................", ".kkkkkkkkkkkkkk.", ".kcccccccccyyck.", ".kcccccccccyyck.",
    ".kcccccccccccck.", ".kcccckccccccck.", ".kccckgkcccccck.", ".kcckgggkcccckk.",
    ".kckgggggkcckgk.", ".kkgggggggkkggk.", ".knnnnnnnnnnnnk.", ".knnnnnnnnnnnnk.",
    ".knnnnnnnnnnnnk.", ".kkkkkkkkkkkkkk.", "................", "................",
]


def mirrored(picture):
    return [row[::-1] for row in picture]


def with_mark(picture, mark):
    """The picture with a 5 x 5 "+" or "-" in its top right corner."""
    rows = [list(row) for row in picture]
    for i in range(5):
        rows[3][10 + i] = "r"
        if mark == "+":
            rows[1 + i][12] = "r"
    return ["".join(row) for row in rows]


# Commands drawn as pictures; the others get their initials.
PICTURES = {
    "FileOpen": FOLDER,
    "FileSaveAs": FLOPPY,
    "FileNext": RIGHT_ARROW,
    "FilePrevious": mirrored(RIGHT_ARROW),
    "AnimationNextFrame": RIGHT_ARROW,
    "AnimationPreviousFrame": mirrored(RIGHT_ARROW),
    "ViewZoomIn": with_mark(MAGNIFIER, "+"),
    "ViewZoomOut": with_mark(MAGNIFIER, "-"),
    "ViewShowTransparency": CHECKER,
}

# Resource id and picture of each icon: the program's, the status fields'
# and the preferences pages'.
ICONS = {114: LANDSCAPE, 146: MAGNIFIER, 153: POINTER, 160: CLOCK, 161: CHECKER, 162: CROP, 163: FOLDER, 164: CAMERA,
         145: CHECKER, 147: FLOPPY, 148: CLOCK, 149: LANDSCAPE, 150: RIGHT_ARROW, 151: RIGHT_ARROW, 152: CROP,
         154: LANDSCAPE, 155: FOLDER, 156: FOLDER, 157: CAMERA, 167: LANDSCAPE}

GROUP_COLOURS = {
    "Edit": (0, 96, 160), "File": (0, 64, 192), "Animation": (128, 0, 160), "Image": (192, 32, 32),
    "View": (0, 128, 0), "Options": (160, 96, 0), "Help": (0, 128, 128),
}

# 3 x 5 capitals and digits, rows top to bottom.
FONT = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011", "D": "110101101101110",
    "E": "111100110100111", "F": "111100110100100", "G": "011100101101011", "H": "101101111101101",
    "I": "111010010010111", "J": "001001001101010", "K": "101101110101101", "L": "100100100100111",
    "M": "101111111101101", "N": "110101101101101", "O": "010101101101010", "P": "110101110100100",
    "Q": "010101101110011", "R": "110101110101101", "S": "011100010001110", "T": "111010010010010",
    "U": "101101101101111", "V": "101101101101010", "W": "101101111111101", "X": "101101010101101",
    "Y": "101101010010010", "Z": "111001010100111", "0": "010101101101010", "1": "010110010010111",
    "2": "110001010100111", "3": "110001010001110", "4": "101101111001001", "5": "111100110001110",
    "6": "011100110101010", "7": "111001010010010", "8": "010101010101010", "9": "010101011001110",
}


def read_commands(header):
    pattern = re.compile(r"\bk([A-Z]\w*)\s*=\s*(\d+)")
    return {int(number): name for name, number in pattern.findall(Path(header).read_text())}


def split_keyword(name):
    for group in GROUP_COLOURS:
        if name.startswith(group) and len(name) > len(group):
            return group, name[len(group):]
    return None, name


def initials(rest):
    words = re.findall(r"[A-Z][a-z]*|[0-9]+", rest)
    letters = "".join(word[0] for word in words)[:3]
    return letters or rest[:2].upper()


def lettered(name):
    group, rest = split_keyword(name)
    colour = GROUP_COLOURS.get(group, (64, 64, 64))
    pixels = [[BACKGROUND] * SIZE for _ in range(SIZE)]
    for i in range(1, 15):
        for x, y in ((i, 1), (i, 14), (1, i), (14, i)):
            pixels[y][x] = colour
    for y in range(2, 14):
        for x in range(2, 14):
            pixels[y][x] = (255, 255, 255)
    text = initials(rest)
    left = (SIZE - (4 * len(text) - 1)) // 2
    for n, letter in enumerate(text):
        glyph = FONT.get(letter.upper(), FONT["X"])
        for row in range(5):
            for column in range(3):
                if glyph[row * 3 + column] == "1":
                    pixels[5 + row][left + 4 * n + column] = colour
    return pixels


def painted(picture):
    return [[INK[c] if c in INK else BACKGROUND for c in row] for row in picture]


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


def ico_bytes(picture):
    """A one-image 32-bit icon with its AND mask."""
    pixels = painted(picture)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        bits = 0
        for x, (r, g, b) in enumerate(row):
            clear = (r, g, b) == BACKGROUND
            colour += bytes((0, 0, 0, 0)) if clear else bytes((b, g, r, 255))
            bits |= (1 << (31 - x)) if clear else 0
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image = header + colour + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22) + image


def main():
    commands_header, output = sys.argv[1], Path(sys.argv[2]).resolve()
    output.mkdir(parents=True, exist_ok=True)
    commands = read_commands(commands_header)
    strip = [[] for _ in range(SIZE)]
    for index in range(STRIP_IMAGES):
        name = commands.get(FIRST_COMMAND + index, "")
        image = painted(PICTURES[name]) if name in PICTURES else lettered(name)
        for y in range(SIZE):
            strip[y] += image[y]
    (output / "toolbar.bmp").write_bytes(bmp_bytes(strip))
    # Full paths: the resource compiler runs in another folder.
    lines = [f'{STRIP_ID} BITMAP "{(output / "toolbar.bmp").as_posix()}"']
    for icon_id, picture in ICONS.items():
        (output / f"icon{icon_id}.ico").write_bytes(ico_bytes(picture))
        lines.append(f'{icon_id} ICON "{(output / f"icon{icon_id}.ico").as_posix()}"')
    (output / "viewer_images.rc").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
