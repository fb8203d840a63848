"""Checks that a conversion by vistrel keeps transparency, shared by the
format tables: vistrel converts the fixture, ImageMagick decodes fixture and
result (every frame, composed, for animations), and every pixel whose alpha
was below one half must be transparent in the result. Formats with a colour
key ("key") must show every other pixel opaque; formats with alpha ("alpha")
must keep each alpha. Shown pixels keep their colour within `tolerance`."""

import json
from pathlib import Path
from typing import List, Optional, Tuple

from harness import Check, Tools

Frame = Tuple[int, int, bytes]


def decoded_frames(tools: Tools, path: Path) -> List[Frame]:
    sizes = tools.magick(str(path), "-coalesce", "-format", "%w %h\n", "info:").decode().split()
    width, height = int(sizes[0]), int(sizes[1])
    pixels = tools.magick(str(path), "-coalesce", "-depth", "8", "rgba:-")
    step = width * height * 4
    return [(width, height, pixels[at:at + step]) for at in range(0, len(pixels), step)]


def frame_problem(expected: Frame, actual: Frame, kind: str, tolerance: int) -> Optional[str]:
    if expected[:2] != actual[:2]:
        return "size %dx%d, expected %dx%d" % (actual[0], actual[1], expected[0], expected[1])
    e, a = expected[2], actual[2]
    width = expected[0]
    wrong = 0
    first = None
    for at in range(0, len(e), 4):
        hidden = e[at + 3] < 128
        if kind == "key":
            good = a[at + 3] == 0 if hidden else a[at + 3] == 255
        else:
            good = abs(a[at + 3] - e[at + 3]) <= tolerance
        if good and not hidden:
            good = all(abs(a[at + c] - e[at + c]) <= tolerance for c in range(3))
        if not good:
            wrong += 1
            if first is None:
                first = (at // 4 % width, at // 4 // width, tuple(e[at:at + 4]), tuple(a[at:at + 4]))
    if first is None:
        return None
    return "%d pixels differ; first at (%d,%d): expected rgba%s, got rgba%s" % (wrong, *first)


def kept_transparency(extension: str, kind: str, tolerance: int = 0) -> Check:
    """vistrel converts the fixture to `extension`; the result keeps what was
    transparent, frame by frame. A still written with a colour key must say
    so in vistrel's own reading of it."""

    def check(tools: Tools, fixture: Path) -> Optional[str]:
        out = fixture.parent / ("transparency-%s.%s" % (fixture.stem, extension))
        tools.vistrel("convert", fixture, out)
        expected, actual = decoded_frames(tools, fixture), decoded_frames(tools, out)
        if len(expected) != len(actual):
            return "%d frames, expected %d" % (len(actual), len(expected))
        if not any(e[2][at + 3] < 128 for e in expected for at in range(0, len(e[2]), 4)):
            return "the fixture hides no pixel"
        for index, (e, a) in enumerate(zip(expected, actual)):
            problem = frame_problem(e, a, kind, tolerance)
            if problem:
                return "frame %d: %s" % (index, problem)
        if kind == "key" and len(expected) == 1:
            frame = json.loads(tools.vistrel("info", "--json", out))["pages"][0]["frames"][0]
            if frame["transparency"] != 1:
                return "written without a colour key (transparency %d)" % frame["transparency"]
        return None

    return check
