"""Header facts and rewritten headers for the portable bitmap, graymap and
pixmap tables (pbm_cases, pgm_cases, ppm_cases)."""

import re
from typing import List, Tuple


def _header_fields(data: bytes) -> Tuple[List[int], int]:
    """The numbers of the header and where the header ends, comments skipped."""
    kind = data[1:2]
    wanted = 2 if kind in (b"1", b"4") else 3
    numbers: List[int] = []
    i = 2
    while len(numbers) < wanted and i < len(data):
        c = data[i:i + 1]
        if c == b"#":
            while i < len(data) and data[i:i + 1] not in (b"\n", b"\r"):
                i += 1
        elif c.isdigit():
            match = re.match(rb"\d+", data[i:])
            numbers.append(int(match.group()))
            i += len(match.group())
        else:
            i += 1
    return numbers, i


def describe(data: bytes) -> dict:
    if len(data) < 3 or data[:1] != b"P" or data[1:2] not in b"123456":
        return {}
    numbers, _ = _header_fields(data)
    facts = {"magic": data[:2].decode(), "width": numbers[0], "height": numbers[1]}
    if len(numbers) > 2:
        facts["maxval"] = numbers[2]
    facts["comment"] = b"#" in data[:_header_fields(data)[1]]
    return facts


def odd_header(data: bytes) -> bytes:
    """The same picture with comments in every gap of the header (one on the
    line ending the header, right after the last number) and irregular white
    space between the numbers."""
    numbers, end = _header_fields(data)
    gaps = [b" #after the magic\n", b" \t #between\r\n\n", b"\t#more\n  "]
    header = data[:2] + gaps[0] + str(numbers[0]).encode()
    for gap, number in zip(gaps[1:], numbers[1:]):
        header += gap + str(number).encode()
    # Raw data starts after the one character that ends the header; a
    # comment there runs to the end of its line.
    return header + b"#last\n" + data[end + 1:]


def spread_samples(data: bytes) -> bytes:
    """A plain (ASCII) file with its samples on lines of irregular length,
    separated by runs of spaces and tabs."""
    numbers, end = _header_fields(data)
    samples = data[end:].split()
    if data[1:2] == b"1":
        samples = [bytes([c]) for token in samples for c in token]
    out = bytearray(data[:end] + b"\n")
    for index, sample in enumerate(samples):
        out += sample + (b"\n" if index % 7 == 3 else b" \t  " if index % 2 else b" ")
    return bytes(out)
