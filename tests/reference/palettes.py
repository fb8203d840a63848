#!/usr/bin/env python3
"""Checks `vistrel palette` and `vistrel convert --palette` with files built
here byte by byte, reading vistrel's pictures back with ImageMagick.

  palettes.py --vistrel build/cli/vistrel --work /tmp/palettes [--emulator cmake/wine-run.sh]
"""

import argparse
import struct
import subprocess
import sys
from pathlib import Path
from typing import List, Tuple

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import CheckFailure, Tools, find_imagemagick  # noqa: E402

COLORS = [(255, 0, 0), (0, 128, 255), (7, 8, 9), (250, 250, 10)]


def jasc(colors: List[Tuple[int, int, int]]) -> bytes:
    lines = ["JASC-PAL", "0100", str(len(colors))] + ["%d %d %d" % c for c in colors]
    return "".join(line + "\r\n" for line in lines).encode()


def riff(colors: List[Tuple[int, int, int]]) -> bytes:
    data = struct.pack("<HH", 0x300, len(colors)) + b"".join(bytes(c) + b"\0" for c in colors)
    chunk = b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"PAL " + chunk


# An 8-bit bottom-up bitmap of the given rows of indices; entry i of its own
# palette is (i, i, i).
def bitmap8(rows: List[List[int]]) -> bytes:
    width, height = len(rows[0]), len(rows)
    stride = (width + 3) // 4 * 4
    pixels = b"".join(bytes(row) + bytes(stride - width) for row in reversed(rows))
    table = b"".join(bytes((i, i, i, 0)) for i in range(256))
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels


def bitmap24(width: int, height: int) -> bytes:
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytes(stride * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels


# An FLC of two frames of literal rows with their own colours.
def flic(frames: List[List[int]], width: int, height: int) -> bytes:
    body = b""
    for index, pixels in enumerate(frames):
        palette = b"".join(bytes((i, index * 40, 255 - i)) for i in range(256))
        colors = struct.pack("<IHHBB", 6 + 4 + 768, 4, 1, 0, 0) + palette
        literal = struct.pack("<IH", 6 + len(pixels), 16) + bytes(pixels)
        chunks = colors + literal
        body += struct.pack("<IHH8x", 16 + len(chunks), 0xF1FA, 2) + chunks
    header = struct.pack("<IHHHHHHI", 128 + len(body), 0xAF12, len(frames), width, height, 8, 0, 50)
    header += bytes(80 - len(header)) + struct.pack("<I", 128) + bytes(44)
    return header + body


class Checks:
    def __init__(self, tools: Tools):
        self.tools = tools
        self.failures = 0
        self.passed = 0

    def record(self, name: str, problem):
        if problem:
            self.failures += 1
            print("FAIL %s: %s" % (name, problem), flush=True)
        else:
            self.passed += 1

    def run(self, *args) -> Tuple[int, str]:
        argv = [self.tools.program_path(a) if isinstance(a, Path) else a for a in args]
        done = subprocess.run(self.tools.emulator + [self.tools.vistrel_path] + argv, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return done.returncode, done.stderr.decode(errors="replace").strip()

    def expect_file(self, name: str, args, out: Path, expected: bytes):
        status, message = self.run(*args)
        if status != 0:
            self.record(name, "exit %d: %s" % (status, message))
        elif out.read_bytes() != expected:
            self.record(name, "wrote %r, expected %r" % (out.read_bytes()[:64], expected[:64]))
        else:
            self.record(name, None)

    def expect_failure(self, name: str, args, path: Path, text: str):
        status, message = self.run(*args)
        wanted = '"%s" - %s' % (self.tools.program_path(path), text)
        self.record(name, None if status == 1 and message == wanted else "exit %d, %r; expected 1, %r" % (
            status, message, wanted))

    def expect_colors(self, name: str, picture: Path, frame: int, expected: List[Tuple[int, int, int]]):
        """The picture's frame, read by ImageMagick, holds `expected` row by row."""
        data = self.tools.magick("%s[%d]" % (picture, frame), "-depth", "8", "rgb:-")
        got = [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]
        self.record(name, None if got == expected else "colours %s, expected %s" % (got, expected))


def check(tools: Tools, checks: Checks):
    work = tools.work
    source = work / "colors.pal"
    source.write_bytes(jasc(COLORS))

    # Conversions between the formats, to bytes built here.
    raw = b"".join(bytes(c) for c in COLORS)
    checks.expect_file("JASC to Microsoft", ["palette", source, work / "out.pal"], work / "out.pal", riff(COLORS))
    checks.expect_file("Microsoft to JASC", ["palette", work / "out.pal", work / "back.txt", "--format", "JASC Palette"],
                       work / "back.txt", jasc(COLORS))
    checks.expect_file("JASC to Adobe", ["palette", source, work / "out.act"], work / "out.act", raw)
    checks.expect_file("Adobe to raw", ["palette", work / "out.act", work / "out.rgb"], work / "out.rgb", raw)
    checks.expect_failure("missing palette", ["palette", work / "none.pal", work / "x.pal"], work / "none.pal",
                          "File not found")
    status, _ = checks.run("palette", source, work / "x.unknown")
    checks.record("unknown output extension", None if status == 2 else "exit %d, expected 2" % status)

    # The first four indices take the file's colours; the others keep their own.
    rows = [[0, 1, 2, 3, 9], [3, 2, 1, 0, 200]]
    picture = work / "indices.bmp"
    picture.write_bytes(bitmap8(rows))
    recoloured = work / "recoloured.bmp"
    status, message = checks.run("convert", picture, recoloured, "--palette", source)
    checks.record("convert --palette", None if status == 0 else "exit %d: %s" % (status, message))
    if status == 0:
        expected = [COLORS[i] if i < len(COLORS) else (i, i, i) for row in rows for i in row]
        checks.expect_colors("convert --palette colours", recoloured, 0, expected)

    animation = work / "two.flc"
    animation.write_bytes(flic([[0, 1, 2, 3], [3, 3, 0, 5]], 2, 2))
    out = work / "two-recoloured.flc"
    status, message = checks.run("convert", animation, out, "--palette", work / "out.pal")
    checks.record("convert --palette animation", None if status == 0 else "exit %d: %s" % (status, message))
    if status == 0:
        for frame, pixels in enumerate([[0, 1, 2, 3], [3, 3, 0, 5]]):
            rgba = work / ("frame%d.rgba" % frame)
            status, message = checks.run("pixels", out, rgba, "--frame", str(frame))
            got = rgba.read_bytes() if status == 0 else b""
            expected = b"".join(bytes(COLORS[i] if i < len(COLORS) else (i, frame * 40, 255 - i)) + b"\xff"
                                for i in pixels)
            checks.record("frame %d recoloured" % frame, None if got == expected else "%r, expected %r" % (got, expected))

    deep = work / "deep.bmp"
    deep.write_bytes(bitmap24(2, 2))
    checks.expect_failure("deeper than 8 bits", ["convert", deep, work / "x.bmp", "--palette", source], deep,
                          "Color not supported")
    checks.expect_failure("palette not found", ["convert", picture, work / "x.bmp", "--palette", work / "none.pal"],
                          work / "none.pal", "File not found")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vistrel", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    try:
        tools = Tools(args.vistrel, args.emulator, find_imagemagick(None), args.work.resolve())
        tools.work.mkdir(parents=True, exist_ok=True)
        checks = Checks(tools)
        check(tools, checks)
    except (CheckFailure, OSError, subprocess.TimeoutExpired) as failure:
        print("palettes: %s" % failure)
        return 1
    print("palettes: %d passed, %d failed" % (checks.passed, checks.failures))
    return 1 if checks.failures or checks.passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
