#!/usr/bin/env python3
"""Checks `vistrel batch` as a script would use it: a folder of mixed files
with some bad ones, the outputs read back with ImageMagick, the failure
lines, the closing count and the exit status; a list from standard input;
processing steps; usage errors.

  batch_command.py --vistrel build/cli/vistrel --work /tmp/batch [--emulator cmake/wine-run.sh]
"""

import argparse
import os
import pty
import shlex
import shutil
import signal
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "reference"))

from harness import CheckFailure, find_imagemagick  # noqa: E402


class Batch:
    def __init__(self, vistrel, emulator, imagemagick, work: Path):
        self.argv = (shlex.split(emulator) if emulator else []) + [vistrel]
        self.windows = bool(emulator)
        self.imagemagick = imagemagick
        self.work = work

    def path(self, path: Path) -> str:
        # Under Wine, drive Z: is the Unix root.
        return "Z:" + str(path).replace("/", "\\") if self.windows else str(path)

    def run(self, args, stdin=b""):
        done = subprocess.run(self.argv + ["batch"] + args, input=stdin, capture_output=True, timeout=300)
        out = done.stdout.decode(errors="replace").replace("\r\n", "\n")
        err = done.stderr.decode(errors="replace").replace("\r\n", "\n")
        return done.returncode, out, err

    def make(self, name: str, size: str, picture: str = "plasma:fractal") -> Path:
        target = self.work / name
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([self.imagemagick, "-seed", "7", "-size", size, picture, str(target)], check=True,
                       capture_output=True)
        return target

    def identify(self, path: Path) -> str:
        done = subprocess.run([self.imagemagick, str(path), "-format", "%m %wx%h", "info:"], capture_output=True,
                              check=True)
        return done.stdout.decode().strip()


class Skipped(Exception):
    """A check that cannot run here."""


def expect(condition, message):
    if not condition:
        raise CheckFailure(message)


def check_mixed_folder(batch: Batch):
    sources = batch.work / "mixed"
    good = {"photo.jpg": "40x30", "drawing.png": "33x21", "anim.gif": "16x16", "plain.bmp": "25x17",
            "readme": "12x9"}
    for name, size in good.items():
        batch.make("mixed/" + name + (".bmp" if name == "readme" else ""), size)
    (sources / "readme.bmp").rename(sources / "readme")  # no extension: found by probing
    (sources / "notes.png").write_bytes(b"not a picture\n")
    cut = (sources / "drawing.png").read_bytes()
    (sources / "cut.png").write_bytes(cut[:20])  # ends inside the header
    (sources / "empty.gif").write_bytes(b"")
    bad = ["notes.png", "cut.png", "empty.gif"]
    out = batch.work / "mixed-out"
    out.mkdir()

    files = [batch.path(sources / name) for name in sorted(list(good) + bad)]
    status, stdout, stderr = batch.run(["--format", "Portable Network Graphics", "--out", batch.path(out),
                                        "--jobs", "3"] + files)
    expect(status == 1, "exit status %d with failed files, not 1\n%s" % (status, stderr))
    expect(stdout.strip() == "5 converted, 3 failed", "closing count: %r" % stdout)
    for name in bad:
        line = '"%s" - ' % batch.path(sources / name)
        expect(any(l.startswith(line) and len(l) > len(line) for l in stderr.splitlines()),
               "no failure line for %s in\n%s" % (name, stderr))
    written = sorted(p.name for p in out.iterdir())
    expected = sorted(Path(name).stem + ".PNG" for name in good)
    expect(written == expected, "outputs %s, expected %s (no partial file)" % (written, expected))
    for name, size in good.items():
        result = batch.identify(out / (Path(name).stem + ".PNG"))
        expect(result == "PNG " + size, "%s gave %s, expected PNG %s" % (name, result, size))


def check_list_from_standard_input(batch: Batch):
    folder = batch.work / "listed"
    one = batch.make("listed/one.bmp", "20x10")
    two = batch.make("listed/sub/two.png", "8x8", "gradient:red-blue")
    listing = "%s\r\n\n%s\n" % (batch.path(one), batch.path(two))
    status, stdout, stderr = batch.run(["--format", "jpg", "--resize", "10x5", "--files-from", "-"],
                                       listing.encode())
    expect(status == 0, "exit status %d, expected 0\n%s" % (status, stderr))
    expect(stdout.strip() == "2 converted, 0 failed", "closing count: %r" % stdout)
    for path in (folder / "one.JPG", folder / "sub" / "two.JPG"):  # beside each source
        expect(path.exists(), "%s not written" % path)
        expect(batch.identify(path) == "JPEG 10x5", "%s is %s" % (path, batch.identify(path)))


def check_interruption(batch: Batch):
    """An interrupt lets the files being converted finish and starts no other."""
    if batch.windows:
        raise Skipped("a console's interrupt cannot be sent to a program under Wine from here")
    source = batch.make("interrupted/one.bmp", "400x300")
    files = []
    for i in range(60):
        copy = source.with_name("copy%02d.bmp" % i)
        copy.write_bytes(source.read_bytes())
        files.append(str(copy))
    out = batch.work / "interrupted-out"
    out.mkdir()
    process = subprocess.Popen(batch.argv + ["batch", "--format", "PNG", "--jobs", "1", "--out", str(out)] + files,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stderr.readline()  # the first file is done
    process.send_signal(signal.SIGINT)
    stdout, _ = process.communicate(timeout=120)
    expect(process.returncode == 130, "exit status %d after an interrupt, not 130" % process.returncode)
    expect(b"not started (interrupted)" in stdout, "closing count: %r" % stdout)
    written = sorted(out.iterdir())
    expect(0 < len(written) < 60, "%d files written" % len(written))
    expect(all(p.suffix == ".PNG" for p in written), "a partial file is left: %s" % [p.name for p in written])
    for path in written:
        expect(batch.identify(path) == "PNG 400x300", "%s is not whole" % path.name)


def check_progress_bar_on_a_terminal(batch: Batch):
    """On a terminal the progress is one bar drawn over itself; failures still get their lines."""
    if batch.windows:
        raise Skipped("Wine's console is not the pseudo-terminal given here")
    one = batch.work / "listed" / "one.bmp"
    missing = batch.work / "listed" / "missing.bmp"
    out = batch.work / "bar-out"
    out.mkdir()
    controller, terminal = pty.openpty()
    done = subprocess.run(batch.argv + ["batch", "--format", "PNG", "--out", str(out), str(one), str(missing)],
                          stderr=terminal, stdout=subprocess.PIPE, timeout=120)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    text = shown.decode(errors="replace")
    expect(done.returncode == 1, "exit status %d" % done.returncode)
    expect("\r[" in text and "] 2/2, 1 failed" in text, "no bar in %r" % text)
    expect('"%s" - File not found' % missing in text, "no failure line in %r" % text)
    expect("\n2/2" not in text, "plain progress lines on a terminal: %r" % text)


def check_usage_errors(batch: Batch):
    one = batch.path(batch.work / "listed" / "one.bmp")
    for args in (["--jobs", "2", one], ["--format", "No Such Format", one], ["--format", "PNG"],
                 ["--format", "PNG", "--jobs", "0", one], ["--format", "PNG", "--out", batch.path(batch.work / "nowhere"), one],
                 ["--format", "MNG", one]):
        status, _, stderr = batch.run(args)
        expect(status == 2, "%s: exit status %d, expected 2 (usage)" % (args, status))
        expect(stderr.startswith("vistrel: "), "%s: no reason given: %r" % (args, stderr[:200]))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--vistrel", required=True)
    parser.add_argument("--emulator")
    parser.add_argument("--imagemagick")
    parser.add_argument("--work", required=True, type=Path)
    options = parser.parse_args()
    shutil.rmtree(options.work, ignore_errors=True)
    options.work.mkdir(parents=True)
    batch = Batch(options.vistrel, options.emulator, find_imagemagick(options.imagemagick), options.work)
    failed = 0
    for check in (check_mixed_folder, check_list_from_standard_input, check_interruption,
                  check_progress_bar_on_a_terminal, check_usage_errors):
        try:
            check(batch)
            print("ok   %s" % check.__name__)
        except Skipped as reason:
            print("skip %s: %s" % (check.__name__, reason))
        except CheckFailure as failure:
            failed += 1
            print("FAIL %s: %s" % (check.__name__, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
