"""Reference cases for X11 pixmaps."""

import re

from harness import Case, Write, magick, piped

NAME = "xpm"
EXTENSION = "xpm"

PLASMA = ["-seed", "7", "-size", "37x23", "plasma:", "-depth", "8"]
# Only colours the reader knows by name (ppmtoxpm writes names where it can).
NAMED = ["-size", "31x17", "xc:white", "+antialias", "-fill", "red", "-draw", "circle 15,8 15,2", "-fill", "blue",
         "-draw", "rectangle 2,2 6,14", "-fill", "yellow", "-draw", "rectangle 20,10 29,15", "-fill", "black",
         "-draw", "line 0,16 30,0", "-depth", "8"]


def describe(data: bytes) -> dict:
    match = re.search(rb'"\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)', data)
    if not match:
        return {}
    width, height, colors, cpp = (int(g) for g in match.groups())
    return {"width": width, "height": height, "colors": colors, "cpp": cpp}


def quantised(colors: int):
    return ["pnmquant", str(colors)]


WRITE = Write({}, {})

CASES = [
    Case("ImageMagick", magick(*PLASMA, "-colors", "40", coder="XPM"), {"cpp": 1}, {"bitCode": 8}, writes=[WRITE]),
    Case("netpbm hex", piped(PLASMA, quantised(12), ["ppmtoxpm", "-hexonly"]), {"colors": 12}, {"bitCode": 4},
         writes=[WRITE]),
    Case("netpbm names", piped(NAMED, ["ppmtoxpm"]), {"colors": 5}, {"bitCode": 4}, writes=[WRITE]),
    Case("two colours", piped(PLASMA + ["-monochrome"], ["ppmtoxpm", "-hexonly"]), {"colors": 2}, {"bitCode": 1},
         writes=[WRITE]),
    Case("200 colours", piped(PLASMA, quantised(200), ["ppmtoxpm", "-hexonly"]), {"cpp": 2}, {"bitCode": 8},
         writes=[WRITE]),
    Case("many colours", piped(PLASMA, ["ppmtoxpm", "-hexonly"]), {"cpp": 2}, {"bitCode": 24}),
    Case("transparent ImageMagick", magick(*PLASMA, "-colors", "30", "-alpha", "set", "-region", "10x8+3+3", "-alpha",
                                          "transparent", "+region", coder="XPM"),
         {"cpp": 1}, {"bitCode": 8, "transparency": 1}),
    # netpbm names the array after the path it is given.
    Case("array named by a path netpbm", piped(PLASMA, quantised(12), ["ppmtoxpm", "-hexonly", "-name=src/pal16"]),
         {"colors": 12}, {"bitCode": 4}, writes=[WRITE]),
    Case("read by netpbm", piped(PLASMA, quantised(12), ["ppmtoxpm", "-hexonly"]), {"colors": 12}, writes=[WRITE],
         via=["xpmtoppm"]),
]
