#!/usr/bin/env python3
"""Checks the processing steps of `vistrel convert` against ImageMagick's
operators of the same meaning, pixel by pixel.

  steps.py --vistrel build/cli/vistrel --work /tmp/steps [--emulator cmake/wine-run.sh]
"""

import argparse
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import CheckFailure, Tools, compare_rgba, find_imagemagick  # noqa: E402

# vistrel's steps and the ImageMagick operators that do the same.
STEPS = [
    (["--rotate", "left"], ["-rotate", "-90"]),
    (["--rotate", "right"], ["-rotate", "90"]),
    (["--rotate", "180"], ["-rotate", "180"]),
    (["--flip", "horizontal"], ["-flop"]),
    (["--flip", "vertical"], ["-flip"]),
    (["--negative"], ["-negate"]),
    (["--swap", "BGR"], ["-separate", "-swap", "0,2", "-combine"]),
    (["--swap", "RBG"], ["-separate", "-swap", "1,2", "-combine"]),
    (["--depth", "32"], []),
    (["--rotate", "left", "--flip", "vertical", "--negative"], ["-rotate", "-90", "-flip", "-negate"]),
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vistrel", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    failures = 0
    try:
        tools = Tools(args.vistrel, args.emulator, find_imagemagick(None), args.work.resolve())
        tools.work.mkdir(parents=True, exist_ok=True)
        fixture = tools.work / "fixture.bmp"
        tools.magick("-seed", "7", "-size", "37x23", "plasma:", "-type", "TrueColor", "BMP3:%s" % fixture)
    except CheckFailure as failure:
        print("steps: %s" % failure)
        return 1
    for index, (steps, operators) in enumerate(STEPS):
        out = tools.work / ("out%d.bmp" % index)
        try:
            tools.vistrel("convert", fixture, out, *steps)
            width, height = (int(v) for v in tools.magick(
                str(fixture), *operators, "-format", "%w %h", "info:").decode().split())
            expected = (width, height, tools.magick(str(fixture), *operators, "-depth", "8", "rgba:-"))
            problem = compare_rgba(expected, tools.reference_rgba(out), alpha="ignore")
        except CheckFailure as failure:
            problem = str(failure)
        if problem:
            failures += 1
            print("FAIL %s: %s" % (" ".join(steps), problem))
    # A palette picture is resized as its 24-bit copy would be.
    checks = len(STEPS) + 1
    try:
        palette = tools.work / "palette.gif"
        tools.magick(str(fixture), "-colors", "64", "GIF:%s" % palette)
        direct, deep = tools.work / "resized-palette.bmp", tools.work / "resized-deep.bmp"
        tools.vistrel("convert", palette, direct, "--resize", "50x31")
        tools.vistrel("convert", palette, deep, "--depth", "24", "--resize", "50x31")
        problem = compare_rgba(tools.reference_rgba(deep), tools.reference_rgba(direct), alpha="ignore")
    except CheckFailure as failure:
        problem = str(failure)
    if problem:
        failures += 1
        print("FAIL --resize of a palette picture: %s" % problem)
    print("steps: %d passed, %d failed" % (checks - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
