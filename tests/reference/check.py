#!/usr/bin/env python3
"""Checks vistrel's reading and writing of a format against independent tools.

For each case of the format's table (the module FORMAT_cases.py beside this
file): a fixture is made with ImageMagick or netpbm; vistrel's decoding of it
(`vistrel pixels`) must match ImageMagick's; and each conversion by vistrel
(`vistrel convert ... --option NAME=VALUE`) must decode, with ImageMagick, to
the fixture's pixels again.

  check.py --vistrel build/cli/vistrel --work /tmp/ref --format bmp
  check.py --vistrel build-win/cli/vistrel.exe --emulator cmake/wine-run.sh --work /tmp/ref --format bmp

Prints one line per failure and a summary; exits 1 when anything failed.
"""

import argparse
import importlib
import json
import shutil
import sys
from pathlib import Path

# The case modules live beside this file; keep the source tree free of caches.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import Case, CheckFailure, Tools, compare_rgba, find_imagemagick  # noqa: E402


class Results:
    def __init__(self):
        self.passed = 0
        self.failures = []

    def record(self, label: str, problem):
        if problem is None:
            self.passed += 1
        else:
            self.failures.append("%s: %s" % (label, problem))
            print("FAIL %s: %s" % (label, problem), flush=True)


def header_mismatch(describe, path: Path, expected: dict):
    facts = describe(path.read_bytes())
    wrong = {key: facts.get(key) for key, value in expected.items() if facts.get(key) != value}
    return None if not wrong else "file shows %s, expected %s" % (wrong, {k: expected[k] for k in wrong})


def info_mismatch(tools: Tools, path: Path, expected: dict):
    report = json.loads(tools.vistrel("info", "--json", path))
    frame = report["pages"][0]["frames"][0]
    wrong = {key: frame.get(key) for key, value in expected.items() if frame.get(key) != value}
    return None if not wrong else "info shows %s, expected %s" % (wrong, {k: expected[k] for k in wrong})


def guarded(check):
    try:
        return check()
    except CheckFailure as failure:
        return str(failure)


def run_case(tools: Tools, module, case: Case, results: Results):
    label = "%s/%s" % (module.NAME, case.name)
    folder = tools.work / module.NAME / case.name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    fixture = folder / ("fixture." + module.EXTENSION)

    problem = guarded(lambda: case.make(tools, fixture))
    if problem is None:
        problem = header_mismatch(module.describe, fixture, case.header)
    results.record(label + " fixture", problem)
    if problem is not None:
        return

    references = []
    # Options a format's table may ask ImageMagick to apply when it reads
    # that format (READ_OPTIONS), such as following the file's orientation.
    read_options = getattr(module, "READ_OPTIONS", [])

    def on_pages(compare):
        for page in range(case.pages):
            problem = compare(page)
            if problem is not None:
                return problem if case.pages == 1 else "page %d: %s" % (page, problem)
        return None

    def decode_page(page):
        references.append(tools.reference_rgba(fixture, page, read_options, case.via))
        return compare_rgba(references[page], tools.vistrel_rgba(fixture, page), case.precision, case.alpha,
                            case.tolerance)

    results.record(label + " decode", guarded(lambda: on_pages(decode_page)))
    if case.info:
        results.record(label + " info", guarded(lambda: info_mismatch(tools, fixture, case.info)))
    for name, check in case.checks:
        results.record("%s %s" % (label, name), guarded(lambda: check(tools, fixture)))
    if len(references) < case.pages:
        return

    for index, write in enumerate(case.writes):
        out = folder / ("written%d.%s" % (index, module.EXTENSION))

        def convert():
            options = []
            for name, value in write.options.items():
                options += ["--option", "%s=%s" % (name, value)]
            # A table names its format (FORMAT) where the extension belongs to an earlier one.
            if getattr(module, "FORMAT", None):
                options += ["--format", module.FORMAT]
            tools.vistrel("convert", fixture, out, *options)
            return header_mismatch(module.describe, out, write.header) or on_pages(lambda page: compare_rgba(
                references[page], tools.reference_rgba(out, page, read_options, case.via), alpha="ignore" if case.alpha == "opaque" else "match"))

        results.record("%s write %s" % (label, write.label()), guarded(convert))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vistrel", required=True, help="the vistrel command-line program")
    parser.add_argument("--emulator", help="command that runs it (for a Windows build, e.g. cmake/wine-run.sh)")
    parser.add_argument("--work", required=True, type=Path, help="folder for fixtures and outputs")
    parser.add_argument("--format", required=True, action="append", help="format table to run (repeatable)")
    parser.add_argument("--imagemagick", help="ImageMagick's convert program")
    parser.add_argument("--case", action="append", help="run only the named cases")
    args = parser.parse_args()

    results = Results()
    try:
        tools = Tools(args.vistrel, args.emulator, find_imagemagick(args.imagemagick), args.work.resolve(), script=True)
    except CheckFailure as failure:
        print("reference: %s" % failure)
        return 1
    tools.work.mkdir(parents=True, exist_ok=True)
    for name in args.format:
        module = importlib.import_module("%s_cases" % name)
        for case in module.CASES:
            if not args.case or case.name in args.case:
                run_case(tools, module, case, results)
    results.record("vistrel script", tools.close())

    print("%s: %d passed, %d failed" % ("+".join(args.format), results.passed, len(results.failures)))
    return 1 if results.failures or results.passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
