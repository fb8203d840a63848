#!/usr/bin/env python3
"""Checks the AVI files `vistrel convert anim.gif out.avi [--fps N]` writes with
Debian's ffmpeg: ffprobe must count the frames and report the size and rate,
and every frame ffmpeg decodes must show the picture ImageMagick composes
for that frame of the animation.

  avi_writer.py --vistrel build/cli/vistrel --work /tmp/avi [--emulator cmake/wine-run.sh]
"""

import argparse
import json
import shutil
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import CheckFailure, Tools, compare_rgba, find_imagemagick  # noqa: E402

WIDTH, HEIGHT, FRAMES = 24, 16, 25


def frame_arguments(index: int):
    """One frame: its own background and a white bar that moves."""
    left = index % (WIDTH - 4)
    return ["(", "-size", "%dx%d" % (WIDTH, HEIGHT), "xc:rgb(%d,%d,%d)" % (index * 10, 90, 250 - index * 10),
            "-fill", "white", "-draw", "rectangle %d,3 %d,11" % (left, left + 3), ")"]


# name, ImageMagick options that shape the GIF's palettes, GIF delay in 1/100 s,
# vistrel options, expected frame rate.
CASES = [
    ("local-palettes", [], 10, ["--fps", "10"], "10/1"),
    ("shared-palette", ["+map"], 10, ["--fps", "10"], "10/1"),
    ("rate-from-delay", [], 20, [], "5/1"),
]


def probe(tools: Tools, path: Path) -> dict:
    report = json.loads(tools.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                                   "-of", "json", str(path)]))
    return report["streams"][0]


def check_case(tools: Tools, name: str, palette_options, delay: int, options, rate: str):
    folder = tools.work / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    gif = folder / "anim.gif"
    frames = []
    for index in range(FRAMES):
        frames += frame_arguments(index)
    tools.magick("-delay", str(delay), *frames, *palette_options, "-loop", "0", str(gif))
    out = folder / "out.avi"
    tools.vistrel("convert", gif, out, *options)

    stream = probe(tools, out)
    expected = {"codec_name": "rawvideo", "width": WIDTH, "height": HEIGHT, "r_frame_rate": rate,
                "nb_read_frames": str(FRAMES)}
    wrong = {key: stream.get(key) for key, value in expected.items() if stream.get(key) != value}
    if wrong:
        return "ffprobe shows %s, expected %s" % (wrong, {key: expected[key] for key in wrong})

    decoded = tools.run(["ffmpeg", "-v", "error", "-i", str(out), "-f", "rawvideo", "-pix_fmt", "rgba", "-"])
    composed = tools.magick(str(gif), "-coalesce", "-depth", "8", "rgba:-")
    size = WIDTH * HEIGHT * 4
    if len(decoded) != FRAMES * size or len(composed) != FRAMES * size:
        return "decoded %d bytes, composed %d, expected %d" % (len(decoded), len(composed), FRAMES * size)
    for index in range(FRAMES):
        part = slice(index * size, (index + 1) * size)
        problem = compare_rgba((WIDTH, HEIGHT, composed[part]), (WIDTH, HEIGHT, decoded[part]), alpha="ignore")
        if problem:
            return "frame %d: %s" % (index, problem)
    return None


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vistrel", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    try:
        tools = Tools(args.vistrel, args.emulator, find_imagemagick(None), args.work.resolve())
    except CheckFailure as failure:
        print("avi: %s" % failure)
        return 1
    tools.work.mkdir(parents=True, exist_ok=True)
    failures = 0
    for name, palette_options, delay, options, rate in CASES:
        try:
            problem = check_case(tools, name, palette_options, delay, options, rate)
        except CheckFailure as failure:
            problem = str(failure)
        if problem:
            failures += 1
            print("FAIL %s: %s" % (name, problem))
    print("avi: %d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
