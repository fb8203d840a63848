"""Reference cases for JPEG and its EXIF data.

ImageMagick and cjpeg write the fixtures, exiftool adds the EXIF data. The
decoding is compared with ImageMagick's and with djpeg's; both use the same
libjpeg with the same IDCT and upsampling as vistrel, so pixels must match
exactly. Only four-component files get a tolerance of 1: vistrel turns CMYK
into RGB by truncating c*k/255, djpeg and ImageMagick round it.

Further checks: reduced-size decoding against djpeg -scale (fast IDCT, no
fancy upsampling, as vistrel decodes reduced pictures), vistrel's writes read
back by vistrel, djpeg and ImageMagick alike, `vistrel exif` against
exiftool's listing, and `convert --orient` against ImageMagick's
-auto-orient."""

import json
import re
import struct
from pathlib import Path
from typing import Dict, List, Optional, Tuple

from harness import Case, Check, Tools, compare_rgba, magick, piped, transformed

NAME = "jpeg"
EXTENSION = "jpg"

# Not square, not a multiple of the block size.
PLASMA = ["-seed", "7", "-size", "61x37", "plasma:"]
LARGE = ["-seed", "3", "-size", "333x251", "plasma:", "-blur", "0x2"]


def describe(data: bytes) -> dict:
    """Frame type, component count, and the EXIF byte order and orientation."""
    facts: dict = {}
    at = 2
    while data[:2] == b"\xff\xd8" and at + 4 <= len(data) and data[at] == 0xFF:
        code = data[at + 1]
        length = struct.unpack_from(">H", data, at + 2)[0]
        if code in (0xC0, 0xC1, 0xC2):
            facts["frame"] = code
            facts["components"] = data[at + 9]
        if code == 0xE1 and data[at + 4:at + 10] == b"Exif\0\0":
            facts.update(exif_facts(data[at + 10:at + 2 + length]))
        if code == 0xDA:
            break
        at += 2 + length
    return facts


def exif_facts(tiff: bytes) -> dict:
    order = ">" if tiff[:2] == b"MM" else "<"
    facts = {"exif": tiff[:2].decode()}
    first = struct.unpack_from(order + "I", tiff, 4)[0]
    count = struct.unpack_from(order + "H", tiff, first)[0]
    for i in range(count):
        tag, _, _ = struct.unpack_from(order + "HHI", tiff, first + 2 + 12 * i)
        if tag == 274:
            facts["orientation"] = struct.unpack_from(order + "H", tiff, first + 2 + 12 * i + 8)[0]
    return facts


def cut(fraction: float):
    return lambda data: data[:int(len(data) * fraction)]


def with_exif(maker, *assignments: str):
    """A fixture with EXIF data written by exiftool."""

    def make(tools: Tools, out: Path) -> None:
        maker(tools, out)
        tools.run(["exiftool", "-q", "-overwrite_original"] + list(assignments) + [str(out)])

    return make


# ---- Checks ---------------------------------------------------------------------------------

def djpeg_decode(options: Tuple[str, ...] = (), tolerance: int = 0) -> Check:
    """vistrel's decoding equals djpeg's."""

    def check(tools: Tools, fixture: Path) -> Optional[str]:
        reference = tools.reference_rgba(fixture, via=["djpeg"] + list(options))
        return compare_rgba(reference, tools.vistrel_rgba(fixture), tolerance=tolerance)

    return check


def reduced(want: Tuple[int, int], scale: str) -> Check:
    """`convert --reduce` decodes at the scale djpeg is given."""

    def check(tools: Tools, fixture: Path) -> Optional[str]:
        out = fixture.parent / ("reduced-%dx%d.bmp" % want)
        tools.vistrel("convert", fixture, out, "--reduce", "%dx%d" % want)
        reference = tools.reference_rgba(fixture, via=["djpeg", "-scale", scale, "-dct", "fast", "-nosmooth"])
        return compare_rgba(reference, tools.reference_rgba(out))

    return check


def progressive(expected: bool) -> Check:
    def check(tools: Tools, fixture: Path) -> Optional[str]:
        report = json.loads(tools.vistrel("info", "--json", fixture))
        return None if report["progressive"] == expected else "progressive is %s" % report["progressive"]

    return check


def written(options: Dict[str, str], header: Dict[str, object]) -> Check:
    """vistrel writes the fixture with `options`; the file shows `header` and
    reads back the same in vistrel, ImageMagick and djpeg."""

    def check(tools: Tools, fixture: Path) -> Optional[str]:
        out = fixture.parent / ("written-%s.jpg" % "-".join("%s%s" % o for o in options.items()))
        arguments: List[str] = []
        for name, value in options.items():
            arguments += ["--option", "%s=%s" % (name, value)]
        tools.vistrel("convert", fixture, out, *arguments)
        facts = describe(out.read_bytes())
        wrong = {key: facts.get(key) for key in header if facts.get(key) != header[key]}
        if wrong:
            return "written file shows %s, expected %s" % (wrong, header)
        ours = tools.vistrel_rgba(out)
        return (compare_rgba(tools.reference_rgba(out), ours)
                or compare_rgba(tools.reference_rgba(out, via=["djpeg"]), ours))

    return check


def oriented(tools: Tools, fixture: Path) -> Optional[str]:
    """`convert --orient` turns the picture as ImageMagick's -auto-orient does."""
    out = fixture.parent / "oriented.bmp"
    tools.vistrel("convert", fixture, out, "--orient")
    return compare_rgba(tools.reference_rgba(fixture, options=["-auto-orient"]), tools.reference_rgba(out))


# ---- EXIF listing ---------------------------------------------------------------------------

# The dictionary names of the tags the fixtures carry; tags missing here have
# no name (Compression, ThumbnailOffset, ThumbnailLength) and are not listed.
TAG_NAMES = {
    271: "Make", 272: "Model", 274: "Orientation", 282: "X Resolution", 283: "Y Resolution",
    296: "Resolution unit", 306: "Date/Time", 531: "YCbCr positioning", 34665: "Exif offset",
    33434: "Exposure time", 33437: "F-number", 34850: "Exposure program", 34855: "ISO speed ratings",
    36864: "EXIF version", 36867: "Date/Time original", 37121: "Component configuration",
    37377: "Shutter speed value", 37380: "Exposure bias value", 37383: "Metering mode", 37385: "Flash",
    37386: "Focal length", 40960: "Flash pix version", 40961: "Color space", 40962: "EXIF image width",
    40963: "EXIF image height",
}
VALUE_NAMES = {
    274: {1: "Top-Left", 2: "Top-Right", 3: "Bottom-Right", 4: "Bottom-Left", 5: "Left-Top", 6: "Right-Top",
          7: "Right-Bottom", 8: "Left-Bottom", 9: "Undefined"},
    296: {1: "No unit", 2: "Inch", 3: "Centimeter"},
    34850: {1: "Manual control", 2: "Program normal", 3: "Aperture priority", 4: "Shutter priority"},
    37121: {197121: "YCbCr"},
    37383: {1: "Average", 2: "Center weighted average", 3: "Spot", 4: "Multi-spot", 5: "Multi-segment"},
    37385: {0: "Not fired", 1: "Fired"},
    40961: {1: "sRGB"},
}
# The directories vistrel reads: not GPS, not the interoperability directory.
WALKED = {"IFD0", "ExifIFD", "IFD1"}

ENTRY = re.compile(r"^\s*((?:\| )*)\s*\d+\)\s+(\w+)(?: \(SubDirectory\) -->)?(?: = (.*))?$")
TAG = re.compile(r"- Tag 0x([0-9a-f]{4}) \((\d+) bytes, (\w+)\[(\d+)\]")
DIRECTORY = re.compile(r"^\s*((?:\| )*)\+ \[(\w+) directory")


def truncated_quotient(numerator: int, denominator: int) -> int:
    quotient = abs(numerator) // abs(denominator)
    return quotient if (numerator < 0) == (denominator < 0) else -quotient


def expected_text(tag: int, kind: str, printed: str) -> Optional[str]:
    """What vistrel shows for an entry exiftool lists; None: not compared
    (directory offsets)."""
    if printed is None:
        return None
    if kind == "string":
        return printed
    if kind.startswith("rational"):
        numerator, denominator = (int(n) for n in re.search(r"\((-?\d+)/(-?\d+)\)$", printed).groups())
        quotient = truncated_quotient(numerator, denominator) if denominator else None
        if tag == 37377 and quotient is not None and 0 <= quotient <= 30:
            return "1/%d" % (1 << quotient)
        if quotient is not None and numerator % denominator == 0:
            return "%d" % quotient
        return "%d/%d" % (numerator, denominator)
    if kind == "undef":
        number = sum(int(b) << 8 * i for i, b in enumerate(printed.split())) if tag == 37121 else None
        return VALUE_NAMES.get(tag, {}).get(number, "")
    return VALUE_NAMES.get(tag, {}).get(int(printed), printed)


def exiftool_listing(tools: Tools, fixture: Path) -> List[str]:
    lines = tools.run(["exiftool", "-v2", str(fixture)]).decode(errors="replace").splitlines()
    stack: List[str] = []
    listing = []
    pending = None
    for line in lines:
        directory = DIRECTORY.match(line)
        if directory:
            depth = len(directory.group(1)) // 2
            stack[depth:] = [directory.group(2)]
            continue
        entry = ENTRY.match(line)
        if entry:
            # Directory pointers list no value.
            pending = (len(entry.group(1)) // 2, entry.group(3))
            continue
        tag = TAG.search(line)
        if tag and pending:
            depth, printed = pending
            pending = None
            number = int(tag.group(1), 16)
            if 0 < depth <= len(stack) and stack[depth - 1] in WALKED and number in TAG_NAMES:
                text = expected_text(number, tag.group(3), printed)
                listing.append("%s: %s" % (TAG_NAMES[number], "*" if text is None else text))
    return listing


def exif_listing(tools: Tools, fixture: Path) -> Optional[str]:
    """`vistrel exif` lists the named entries of IFD0, the Exif directory and
    IFD1 in file order with the texts their values call for."""
    expected = exiftool_listing(tools, fixture)
    ours = tools.vistrel("exif", fixture).splitlines()
    ours = [line if not line.startswith("Exif offset: ") else "Exif offset: *" for line in ours]
    if not expected:
        return "exiftool lists no entries"
    return None if ours == expected else "vistrel lists %s, exiftool %s" % (ours, expected)


# ---- The cases ------------------------------------------------------------------------------

FULL_EXIF = [
    "-Make=Vistrel Test", "-Model=Reference 1", "-XResolution=300", "-YResolution=300",
    "-ResolutionUnit=inches", "-ExposureTime=1/125", "-FNumber=2.8", "-ExposureProgram#=2", "-ISO=400",
    "-DateTimeOriginal=2024:01:02 03:04:05", "-ShutterSpeedValue=1/250", "-ExposureCompensation=-2/3",
    "-MeteringMode#=5", "-EXIF:Flash#=1", "-FocalLength=50", "-ColorSpace#=1", "-ExifImageWidth=61",
]


def thumbnail(tools: Tools, out: Path) -> None:
    tools.magick("-size", "8x6", "xc:teal", "JPEG:%s" % out)


def exif_with_thumbnail(order: str):
    def make(tools: Tools, out: Path) -> None:
        magick(*PLASMA, coder="JPEG")(tools, out)
        thumb = out.parent / "thumbnail.jpg"
        thumbnail(tools, thumb)
        tools.run(["exiftool", "-q", "-overwrite_original", "-ExifByteOrder=%s" % order, "-Orientation#=6"]
                  + FULL_EXIF + ["-ThumbnailImage<=%s" % thumb, str(out)])

    return make


BASELINE_WRITES = [
    ("write defaults", written({}, {"frame": 0xC0, "components": 3})),
    ("write Quality=95", written({"Quality": "95"}, {"frame": 0xC0})),
    ("write Progressive=1", written({"Progressive": "1", "Quality": "60"}, {"frame": 0xC2, "components": 3})),
]

CASES = [
    Case("ImageMagick 4:2:0", magick(*PLASMA, "-quality", "85", "-sampling-factor", "2x2", coder="JPEG"),
         {"frame": 0xC0, "components": 3}, {"bitCode": 24, "compression": "JPEG/JFIF"},
         checks=[("djpeg", djpeg_decode()), ("not progressive", progressive(False))] + BASELINE_WRITES),
    Case("ImageMagick 4:4:4", magick(*PLASMA, "-quality", "92", "-sampling-factor", "1x1", coder="JPEG"),
         {"frame": 0xC0, "components": 3}, checks=[("djpeg", djpeg_decode())]),
    Case("ImageMagick progressive", magick(*PLASMA, "-interlace", "Plane", coder="JPEG"),
         {"frame": 0xC2, "components": 3}, {"bitCode": 24},
         checks=[("djpeg", djpeg_decode()), ("progressive", progressive(True))] + BASELINE_WRITES[:1]),
    Case("ImageMagick greyscale", magick(*PLASMA, "-colorspace", "Gray", coder="JPEG"),
         {"frame": 0xC0, "components": 1}, {"bitCode": 8},
         checks=[("djpeg", djpeg_decode()), ("write", written({}, {"components": 1}))]),
    Case("ImageMagick CMYK", magick(*PLASMA, "-colorspace", "CMYK", coder="JPEG"),
         {"frame": 0xC0, "components": 4}, {"bitCode": 24}, tolerance=1,
         checks=[("djpeg", djpeg_decode(tolerance=1)), ("write", written({}, {"components": 3}))]),
    Case("ImageMagick resolution", magick(*PLASMA, "-units", "PixelsPerCentimeter", "-density", "40", coder="JPEG"),
         {"frame": 0xC0}, {"resolution": [101, 101]}),
    Case("cjpeg baseline", piped(PLASMA, ["cjpeg", "-quality", "80"]), {"frame": 0xC0, "components": 3},
         checks=[("djpeg", djpeg_decode())]),
    Case("cjpeg optimised progressive", piped(PLASMA, ["cjpeg", "-progressive", "-optimize"]),
         {"frame": 0xC2, "components": 3}, checks=[("djpeg", djpeg_decode()), ("progressive", progressive(True))]),
    Case("cjpeg greyscale", piped(PLASMA, ["cjpeg", "-grayscale", "-dct", "float"]), {"components": 1},
         {"bitCode": 8}, checks=[("djpeg", djpeg_decode())]),
    Case("cjpeg restart markers", piped(PLASMA, ["cjpeg", "-restart", "1"]), {"frame": 0xC0},
         checks=[("djpeg", djpeg_decode())]),
    # djpeg reports the missing end with exit status 2, so only ImageMagick.
    Case("truncated baseline", transformed(magick(*PLASMA, "-quality", "95", coder="JPEG"), cut(0.6)),
         {"frame": 0xC0}, {"width": 61, "height": 37}),
    Case("truncated progressive", transformed(magick(*PLASMA, "-interlace", "Plane", coder="JPEG"), cut(0.5)),
         {"frame": 0xC2}, {"width": 61, "height": 37}),
    Case("reduced sizes", magick(*LARGE, "-quality", "90", coder="JPEG"), {"frame": 0xC0},
         checks=[("reduce 1/2", reduced((160, 100), "1/2")), ("reduce 1/4", reduced((80, 62), "1/4")),
                 ("reduce 1/8", reduced((20, 20), "1/8")), ("reduce 1/1", reduced((300, 251), "1/1"))]),
    Case("reduced progressive", magick(*LARGE, "-interlace", "Plane", coder="JPEG"), {"frame": 0xC2},
         checks=[("reduce 1/4", reduced((80, 62), "1/4"))]),
    Case("EXIF big-endian with thumbnail", exif_with_thumbnail("Big-endian"), {"exif": "MM", "orientation": 6},
         checks=[("exif", exif_listing), ("orient", oriented)]),
    Case("EXIF little-endian with thumbnail", exif_with_thumbnail("Little-endian"), {"exif": "II", "orientation": 6},
         checks=[("exif", exif_listing), ("orient", oriented)]),
] + [
    Case("orientation %d %s" % (orientation, order),
         with_exif(magick(*PLASMA, coder="JPEG"), "-ExifByteOrder=%s" % order, "-Orientation#=%d" % orientation),
         {"exif": marker, "orientation": orientation}, checks=[("exif", exif_listing), ("orient", oriented)])
    for orientation in range(1, 9) for order, marker in (("Big-endian", "MM"), ("Little-endian", "II"))
]
