"""Reference cases for Windows animated cursors.

ImageMagick neither reads nor writes them, so the fixtures are assembled here
from cursors ImageMagick draws (RIFF "ACON" with "anih", "rate", "seq " and a
"fram" list), and ImageMagick decodes the cursor inside each frame chunk for
comparison: frame 0 through `via`, every frame and its delay in a check."""

import json
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import List, Optional

from harness import Case, CheckFailure, Tools, Write, compare_rgba, find_imagemagick

from cur_cases import as_cursor

NAME = "ani"
EXTENSION = "ani"
HERE = str(Path(__file__).resolve())


def chunks(data: bytes, start: int, end: int):
    at = start
    while at + 8 <= end:
        ident, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        yield ident, data[at + 8:at + 8 + size]
        at += 8 + size


def parse(data: bytes) -> dict:
    facts = {"frames": [], "rate": None, "seq": None, "anih": None}
    if data[:4] != b"RIFF" or data[8:12] != b"ACON":
        return facts
    for ident, body in chunks(data, 12, len(data)):
        if ident == b"anih":
            facts["anih"] = struct.unpack_from("<9I", body)
        elif ident == b"rate":
            facts["rate"] = list(struct.unpack_from("<%dI" % (len(body) // 4), body))
        elif ident == b"seq ":
            facts["seq"] = list(struct.unpack_from("<%dI" % (len(body) // 4), body))
        elif ident == b"LIST" and body[:4] == b"fram":
            facts["frames"] = [b for i, b in chunks(body, 4, len(body)) if i == b"icon"]
    return facts


def describe(data: bytes) -> dict:
    facts = parse(data)
    anih = facts["anih"]
    return {"frames": len(facts["frames"]), "count": anih[1] if anih else None, "rate": facts["rate"],
            "seq": facts["seq"]}


def assemble(frames: List[bytes], rate: Optional[List[int]], seq: Optional[List[int]], default_rate: int) -> bytes:
    def chunk(ident: bytes, body: bytes) -> bytes:
        return ident + struct.pack("<I", len(body)) + body

    body = chunk(b"anih", struct.pack("<9I", 36, len(frames), len(seq or frames), 0, 0, 0, 0, default_rate, 1))
    if rate:
        body += chunk(b"rate", struct.pack("<%dI" % len(rate), *rate))
    if seq:
        body += chunk(b"seq ", struct.pack("<%dI" % len(seq), *seq))
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", f) for f in frames))
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"ACON" + body


def animation(pictures: List[List[str]], rate: Optional[List[int]] = None, seq: Optional[List[int]] = None,
              default_rate: int = 6):
    def make(tools: Tools, out: Path) -> None:
        frames = []
        for index, picture in enumerate(pictures):
            icon = out.with_name("frame%d.ico" % index)
            tools.magick(*picture, "ico:%s" % icon)
            frames.append(as_cursor(icon.read_bytes()))
        out.write_bytes(assemble(frames, rate, seq, default_rate))

    return make


def frame_as_pam(imagemagick: str, data: bytes, index: int) -> bytes:
    with tempfile.TemporaryDirectory() as folder:
        cursor = Path(folder) / "frame.ico"
        cursor.write_bytes(parse(data)["frames"][index])
        return subprocess.run([imagemagick, "%s[0]" % cursor, "-depth", "8", "pam:-"], check=True, stdout=subprocess.PIPE).stdout


def every_frame(tools: Tools, fixture: Path) -> Optional[str]:
    """Each frame vistrel shows is the cursor the sequence names, for its delay."""
    data = fixture.read_bytes()
    facts = parse(data)
    order = facts["seq"] or list(range(len(facts["frames"])))
    rates = facts["rate"] or [facts["anih"][7]] * len(facts["frames"])
    report = json.loads(tools.vistrel("info", "--json", fixture))
    shown = report["pages"][0]["frames"]
    if len(shown) != len(order):
        return "%d frames, expected %d" % (len(shown), len(order))
    for step, frame in enumerate(order):
        if shown[step]["delay"] != rates[frame] * 1000 // 60:
            return "frame %d: delay %d, expected %d" % (step, shown[step]["delay"], rates[frame] * 1000 // 60)
        pam = fixture.with_name("frame%d.pam" % step)
        pam.write_bytes(frame_as_pam(tools.imagemagick, data, frame))
        out = fixture.with_name("frame%d.vistrel.rgba" % step)
        size = tools.vistrel("pixels", fixture, out, "--frame", str(step)).split()
        problem = compare_rgba(tools.reference_rgba(pam), (int(size[0]), int(size[1]), out.read_bytes()))
        if problem:
            return "frame %d: %s" % (step, problem)
    return None


PLASMA = ["-size", "32x32", "-depth", "8"]
ALPHA = ["-alpha", "set", "-channel", "A", "-fx", "j<4?0:1", "+channel", "-background", "black", "-alpha",
         "background"]
VIA = [sys.executable, HERE, "--first-frame"]


def picture(seed: int, *more: str) -> List[str]:
    return ["-seed", str(seed)] + PLASMA + ["plasma:"] + list(more)


CASES = [
    Case("two frames with rates", animation([picture(1, *ALPHA), picture(2, *ALPHA)], rate=[6, 12]),
         {"frames": 2, "rate": [6, 12]}, {"bitCode": 32, "transparency": 3, "delay": 100}, via=VIA,
         checks=[("every frame", every_frame)],
         writes=[Write({}, {"frames": 2, "rate": [6, 12]})]),
    Case("sequence repeats a frame", animation([picture(3, "-colors", "16"), picture(4, "-colors", "16")],
                                               seq=[0, 1, 0], default_rate=3),
         {"frames": 2, "seq": [0, 1, 0]}, {"bitCode": 4, "delay": 50}, via=VIA,
         checks=[("every frame", every_frame)], writes=[Write({}, {"frames": 3, "rate": [3, 3, 3]})]),
]


if __name__ == "__main__":
    # `via`: frame 0 of the file named last, as PAM on standard output.
    if len(sys.argv) == 3 and sys.argv[1] == "--first-frame":
        try:
            sys.stdout.buffer.write(frame_as_pam(find_imagemagick(None), Path(sys.argv[2]).read_bytes(), 0))
        except (CheckFailure, IndexError, subprocess.CalledProcessError) as problem:
            sys.exit("ani_cases: %s" % problem)
