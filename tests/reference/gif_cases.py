"""Reference cases for the Graphics Interchange Format.

ImageMagick, gifsicle and giflib's gifbuild write the fixtures: still images
of every table size, interlaced and transparent ones, and animations with
every disposal method, local tables, sub-rectangles and loop counts. Every
frame vistrel reads must equal ImageMagick's frame after -coalesce; stills
are also compared with giflib's gif2rgb. Where both sides show a pixel as
fully transparent its colour is not compared (ImageMagick clears disposed
areas to its background colour). vistrel's writes must read back the same in
ImageMagick (coalesced, frame by frame) and in vistrel."""

import json
import struct
from pathlib import Path
from typing import List, Optional, Tuple

from harness import Case, Check, Tools, Write, compare_rgba, magick
from transparency import kept_transparency

NAME = "gif"
EXTENSION = "gif"
# Frame 0 of a file whose first image is smaller than the screen is shown on
# the whole screen, as vistrel composes it.
READ_OPTIONS = ["-coalesce"]

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:"]
# Three shapes on a transparent screen, one per frame.
SHAPES = ["-size", "24x18", "xc:none", "-fill", "red", "-draw", "rectangle 2,2 11,9",
          "(", "-size", "24x18", "xc:none", "-fill", "blue", "-draw", "rectangle 8,5 19,14", ")",
          "(", "-size", "24x18", "xc:none", "-fill", "lime", "-draw", "circle 12,9 12,15", ")"]
# Opaque frames of plasma that differ in a moving square.
MOVING = ["-seed", "5", "-size", "40x30", "plasma:", "-colors", "32"] + [
    item for step in range(1, 4) for item in
    ["(", "-clone", "0", "-fill", "yellow", "-draw", "rectangle %d,%d %d,%d" % (4 * step, 3 * step, 4 * step + 9,
                                                                                3 * step + 7), ")"]]


def describe(data: bytes) -> dict:
    """Version, screen, loop count and per image: rectangle, interlacing,
    local table, disposal, transparency and delay."""
    if len(data) < 13 or data[:4] != b"GIF8":
        return {}
    width, height, packed = struct.unpack_from("<HHB", data, 6)
    facts = {"version": data[:6].decode(), "screen": [width, height], "loop": None, "images": 0,
             "interlaced": [], "local": [], "disposal": [], "transparent": [], "delay": [], "rect": []}
    at = 13 + (3 << ((packed & 7) + 1) if packed & 0x80 else 0)
    control = None

    def skip_blocks(at: int) -> int:
        while at < len(data) and data[at]:
            at += data[at] + 1
        return at + 1

    while at < len(data):
        kind = data[at]
        if kind == 0x21 and at + 2 < len(data):
            label = data[at + 1]
            if label == 0xF9:
                control = data[at + 3:at + 7]
            elif label == 0xFF and data[at + 3:at + 11] == b"NETSCAPE":
                facts["loop"] = struct.unpack_from("<H", data, at + 16)[0]
            at = skip_blocks(at + 2)
        elif kind == 0x2C and at + 10 <= len(data):
            left, top, w, h, flags = struct.unpack_from("<HHHHB", data, at + 1)
            facts["images"] += 1
            facts["rect"].append([left, top, w, h])
            facts["interlaced"].append(bool(flags & 0x40))
            facts["local"].append(bool(flags & 0x80))
            facts["disposal"].append(control[0] >> 2 & 7 if control else None)
            facts["transparent"].append(bool(control[0] & 1) if control else False)
            facts["delay"].append(struct.unpack_from("<H", control, 1)[0] if control else None)
            at += 10 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
            at = skip_blocks(at + 1)
        else:
            break
    return facts


def gif(*args: str):
    return magick(*args, coder="GIF")


def gifsicle(source: List[str], *options: str):
    """ImageMagick writes the animation, gifsicle rewrites it with `options`."""

    def make(tools: Tools, out: Path) -> None:
        plain = out.parent / "source.gif"
        tools.magick(*source, "GIF:%s" % plain)
        tools.run(["gifsicle"] + list(options) + [str(plain), "-o", str(out)])

    return make


def gifbuild(text: str):
    """giflib's gifbuild compiles a text description (for layouts no other tool writes)."""

    def make(tools: Tools, out: Path) -> None:
        out.write_bytes(tools.run(["gifbuild"], text.encode()))

    return make


# ---- Frame comparison -----------------------------------------------------------------------

Frame = Tuple[int, int, bytes]


def clear_transparent(expected: Frame, actual: Frame) -> Tuple[Frame, Frame]:
    """Both frames with the colour of pixels that are transparent in both set to 0."""
    (ew, eh, e), (aw, ah, a) = expected, actual
    if len(e) != len(a):
        return expected, actual
    e, a = bytearray(e), bytearray(a)
    for i in range(0, len(e), 4):
        if e[i + 3] == 0 and a[i + 3] == 0:
            e[i:i + 3] = a[i:i + 3] = b"\0\0\0"
    return (ew, eh, bytes(e)), (aw, ah, bytes(a))


def compare_frames(expected: Frame, actual: Frame) -> Optional[str]:
    return compare_rgba(*clear_transparent(expected, actual))


def coalesced(tools: Tools, path: Path) -> List[Frame]:
    """ImageMagick's frames of the file, each composed onto the ones before."""
    sizes = tools.magick(str(path), "-coalesce", "-format", "%w %h\n", "info:").decode().split("\n")
    width, height = (int(n) for n in sizes[0].split())
    pixels = tools.magick(str(path), "-coalesce", "-depth", "8", "rgba:-")
    step = width * height * 4
    return [(width, height, pixels[i:i + step]) for i in range(0, len(pixels), step)]


def vistrel_frames(tools: Tools, path: Path) -> List[Frame]:
    report = json.loads(tools.vistrel("info", "--json", path))
    frames = []
    for index in range(len(report["pages"][0]["frames"])):
        out = tools.work / ("%s.frame%d.rgba" % (path.name, index))
        size = tools.vistrel("pixels", path, out, "--frame", str(index)).split()
        frames.append((int(size[0]), int(size[1]), out.read_bytes()))
    return frames


def same_frames(expected: List[Frame], actual: List[Frame], what: str) -> Optional[str]:
    if len(expected) != len(actual):
        return "%s: %d frames, expected %d" % (what, len(actual), len(expected))
    for index, (e, a) in enumerate(zip(expected, actual)):
        problem = compare_frames(e, a)
        if problem:
            return "%s frame %d: %s" % (what, index, problem)
    return None


def every_frame(tools: Tools, fixture: Path) -> Optional[str]:
    """Every frame equals ImageMagick's coalesced frame."""
    return same_frames(coalesced(tools, fixture), vistrel_frames(tools, fixture), "decoding")


def timing(tools: Tools, fixture: Path) -> Optional[str]:
    """Delays in milliseconds and the loop count follow the file's blocks."""
    facts = describe(fixture.read_bytes())
    report = json.loads(tools.vistrel("info", "--json", fixture))
    loop = 1 if facts["loop"] is None else 0 if facts["loop"] == 0 else facts["loop"] + 1
    delays = [frame["delay"] for frame in report["pages"][0]["frames"]]
    expected = [10 * d if d is not None else 0 for d in facts["delay"]]
    if report["loopCount"] != loop:
        return "loop count %d, expected %d" % (report["loopCount"], loop)
    return None if delays == expected else "delays %s, expected %s" % (delays, expected)


def gif2rgb(tools: Tools, fixture: Path) -> Optional[str]:
    """A still image decodes as giflib's gif2rgb decodes it."""
    out = fixture.parent / "gif2rgb.rgb"
    tools.run(["gif2rgb", "-1", "-o", str(out), str(fixture)])
    rgb = out.read_bytes()
    width, height, ours = tools.vistrel_rgba(fixture)
    reference = b"".join(rgb[i:i + 3] + b"\xff" for i in range(0, len(rgb), 3))
    return compare_rgba((width, height, reference), (width, height, ours), alpha="ignore")


def written(options: Tuple[Tuple[str, str], ...] = (), **header) -> Check:
    """vistrel writes the file with `options` (none, or Interlaced=1, which
    every image must then show); the result shows `header`, and ImageMagick
    reads back every frame as vistrel does and as vistrel read the fixture.
    Frames that vistrel composes in colour (where a table or a transparent
    index cannot show what lies below) are reduced to a palette again by the
    depth-adapting save, which keeps what was transparent as each frame's
    colour key."""

    def check(tools: Tools, fixture: Path) -> Optional[str]:
        out = fixture.parent / ("written-%s.gif" % "-".join("%s%s" % o for o in options))
        arguments: List[str] = []
        for name, value in options:
            arguments += ["--option", "%s=%s" % (name, value)]
        tools.vistrel("convert", fixture, out, *arguments)
        facts = describe(out.read_bytes())
        wrong = {key: facts.get(key) for key in header if facts.get(key) != header[key]}
        if wrong:
            return "written file shows %s, expected %s" % (wrong, header)
        if facts["interlaced"] != [bool(options)] * facts["images"]:
            return "interlacing %s after options %s" % (facts["interlaced"], options)
        ours = vistrel_frames(tools, out)
        problem = same_frames(coalesced(tools, out), ours, "reading the write")
        if problem:
            return problem
        return same_frames(vistrel_frames(tools, fixture), ours, "the write against the fixture")

    return check


def animation_checks() -> List[Tuple[str, Check]]:
    return [("every frame", every_frame), ("timing", timing), ("write", written()),
            ("write interlaced", written((("Interlaced", "1"),)))]


# Converting to GIF keeps what was transparent transparent, frame by frame.
KEEPS_TRANSPARENCY = ("transparency kept", kept_transparency("gif", "key"))


# A 5x4 screen of a 4-entry table drawn by gifbuild: an interlaced
# sub-image with a table of its own that clears to the background, a
# transparent one left in place, and a last one inside the screen.
GIFBUILD_DISPOSALS = """screen width 5
screen height 4
screen colors 4
screen background 1
screen map
\trgb 000 000 000 is a
\trgb 255 000 000 is b
\trgb 000 255 000 is c
\trgb 000 000 255 is d
end

image # 1
image left 0
image top 0
image bits 5 by 4
abcda
dcbad
ababa
ddccb

graphics control
\tdisposal mode 2
\tuser input flag off
\tdelay 10
\ttransparent index -1
end

image # 2
image left 1
image top 1
image interlaced
image map
\trgb 255 255 000 is y
\trgb 000 255 255 is z
end
image bits 3 by 3
yzy
zyz
yyz

graphics control
\tdisposal mode 1
\tuser input flag off
\tdelay 10
\ttransparent index 2
end

image # 3
image left 0
image top 0
image bits 4 by 2
cacb
bccd

graphics control
\tdisposal mode 0
\tuser input flag off
\tdelay 30
\ttransparent index -1
end

image # 4
image left 2
image top 2
image bits 3 by 2
ddc
cdd
"""

CASES = [
    Case("still 2 colours", gif(*PLASMA, "-colors", "2"), {"images": 1}, {"bitCode": 1},
         writes=[Write({}, {"version": "GIF87a", "interlaced": [False]})], checks=[("gif2rgb", gif2rgb)]),
    Case("still 16 colours", gif(*PLASMA, "-colors", "16"), {"images": 1}, {"bitCode": 4},
         writes=[Write({}, {"version": "GIF87a"}), Write({"Interlaced": "1"}, {"interlaced": [True]})],
         checks=[("gif2rgb", gif2rgb)]),
    Case("still 8 colours", gif(*PLASMA, "-colors", "8"), {"images": 1}, {"bitCode": 4},
         checks=[("gif2rgb", gif2rgb)]),
    Case("still 200 colours", gif(*PLASMA, "-colors", "200"), {"images": 1}, {"bitCode": 8, "compression": "LZW"},
         writes=[Write({}, {"version": "GIF87a"})], checks=[("gif2rgb", gif2rgb)]),
    Case("interlaced still", gif(*PLASMA, "-colors", "64", "-interlace", "GIF"), {"interlaced": [True]},
         {"bitCode": 8}, writes=[Write({}, {"interlaced": [False]}), Write({"Interlaced": "1"}, {"interlaced": [True]})],
         checks=[("gif2rgb", gif2rgb)]),
    Case("interlaced 1-row bands", gif("-size", "13x9", "gradient:red-blue", "-colors", "16", "-interlace", "GIF"),
         {"interlaced": [True]}, checks=[("gif2rgb", gif2rgb)]),
    Case("transparent still", gif(*PLASMA, "-colors", "30", "-alpha", "set", "-region", "10x8+3+3", "-alpha",
                                  "transparent", "+region"),
         {"version": "GIF89a", "transparent": [True]}, {"transparency": 1},
         writes=[Write({}, {"version": "GIF89a", "transparent": [True], "images": 1})]),
    Case("dispose none", gif("-dispose", "none", "-delay", "7", *SHAPES, "-loop", "0"),
         {"images": 3, "disposal": [1, 1, 1], "loop": 0}, {"transparency": 1, "delay": 70},
         checks=animation_checks() + [KEEPS_TRANSPARENCY]),
    Case("dispose background", gif("-dispose", "background", "-delay", "12", *SHAPES, "-loop", "3"),
         {"images": 3, "disposal": [2, 2, 2]}, checks=animation_checks() + [KEEPS_TRANSPARENCY]),
    Case("dispose previous", gif("-dispose", "previous", "-delay", "5", *SHAPES),
         {"images": 3, "disposal": [3, 3, 3]}, checks=animation_checks() + [KEEPS_TRANSPARENCY]),
    Case("no disposal given", gif("-delay", "4", *MOVING), {"images": 4}, {"bitCode": 8}, checks=animation_checks()),
    Case("local tables", gif("-delay", "5", "-size", "20x12", "xc:orange", "(", "-size", "20x12", "xc:purple",
                             "-fill", "white", "-draw", "rectangle 3,3 9,8", ")", "(", *PLASMA, "-resize",
                             "20x12!", "-colors", "30", ")", "+remap"),
         {"images": 3, "local": [False, True, True]}, checks=animation_checks()),
    Case("gifsicle optimised", gifsicle(["-delay", "9"] + MOVING, "-O3"), {"images": 4},
         checks=animation_checks()),
    Case("gifsicle optimised transparent", gifsicle(["-dispose", "background", "-delay", "9"] + SHAPES, "-O2",
                                                    "--interlace", "--loopcount=2"),
         {"images": 3, "loop": 2}, checks=animation_checks() + [KEEPS_TRANSPARENCY]),
    Case("gifsicle without loop", gifsicle(["-delay", "20"] + MOVING, "--no-loopcount"), {"loop": None},
         checks=[("timing", timing), ("every frame", every_frame)]),
    Case("gifbuild disposals", gifbuild(GIFBUILD_DISPOSALS),
         {"images": 4, "disposal": [None, 2, 1, 0], "local": [False, True, False, False],
          "interlaced": [False, True, False, False]}, checks=animation_checks()),
]
