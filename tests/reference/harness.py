"""Shared machinery of the reference checks: the independent tools, the
vistrel command line (natively or under an emulator), raw RGBA comparison,
and the case records that each format's table is made of."""

import os
import re
import selectors
import shlex
import shutil
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Sequence, Tuple


class CheckFailure(Exception):
    """A check that did not hold, or a tool that did not run."""


# /usr/local/bin/convert may be a stand-in: only the real binaries will do.
IMAGEMAGICK_CANDIDATES = ["/usr/bin/convert-im6.q16", "convert-im6.q16", "convert-im6", "magick"]


def find_imagemagick(explicit: Optional[str]) -> str:
    for candidate in [explicit] if explicit else IMAGEMAGICK_CANDIDATES:
        found = shutil.which(candidate)
        if found:
            return found
    raise CheckFailure("ImageMagick not found (tried %s)" % ", ".join([explicit] if explicit else IMAGEMAGICK_CANDIDATES))


class ScriptProcess:
    """One `vistrel script` process that runs vistrel's commands one after the
    other: under Wine or a sanitizer a process start costs more than most
    commands. A command that fails ends the process, so that nothing of it
    reaches the next command; a process that ends badly by itself (the leak
    check at exit) is told by close()."""

    END = re.compile(rb"\x1e(-?\d+)\r?\n")

    def __init__(self, argv: List[str]):
        self.argv = argv
        self.process = None
        self.failure = None

    def _start(self):
        self.process = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.pending = {self.process.stdout: b"", self.process.stderr: b""}
        for stream in self.pending:
            os.set_blocking(stream.fileno(), False)

    def _read(self, timeout: float) -> bool:
        """Adds what the process wrote within `timeout` to `pending`; False at its end."""
        with selectors.DefaultSelector() as selector:
            for stream in self.pending:
                selector.register(stream, selectors.EVENT_READ)
            for key, _ in selector.select(timeout):
                chunk = os.read(key.fileobj.fileno(), 65536)
                if not chunk:
                    return False
                self.pending[key.fileobj] += chunk
        return True

    def _answer(self, timeout: float) -> Tuple[int, bytes, bytes]:
        """The status, output and error output of the command sent last."""
        done = {}
        deadline = time.monotonic() + timeout
        while True:
            for stream in self.pending:
                found = stream not in done and self.END.search(self.pending[stream])
                if found:
                    done[stream] = (int(found.group(1)), self.pending[stream][:found.start()])
                    self.pending[stream] = self.pending[stream][found.end():]
            if len(done) == 2:
                status, output = done[self.process.stdout]
                return status, output, done[self.process.stderr][1]
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer in %d s" % timeout)
            if not self._read(left):
                raise EOFError()

    def _stop(self, kill: bool = False, judge: bool = True) -> str:
        """Ends the process (with `judge`, noting a bad exit status); its last error output."""
        process, self.process = self.process, None
        if kill:
            process.kill()
        process.stdin.close()
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        errors = self.pending[process.stderr]
        with selectors.DefaultSelector() as selector:
            # Not waiting for the end of the pipe: a helper process may hold it open.
            selector.register(process.stderr, selectors.EVENT_READ)
            while selector.select(5):
                chunk = os.read(process.stderr.fileno(), 65536)
                if not chunk:
                    break
                errors += chunk
        errors = errors.decode(errors="replace").strip()
        process.stdout.close()
        process.stderr.close()
        if judge and process.returncode != 0 and self.failure is None:
            self.failure = "vistrel script exited with %d: %s" % (process.returncode, errors)
        return errors

    def run(self, args: List[str], attempts: int) -> bytes:
        command = "\t".join(args)
        for attempt in range(attempts):
            if self.process is None:
                self._start()
            try:
                self.process.stdin.write(command.encode() + b"\n")
                self.process.stdin.flush()
                status, output, errors = self._answer(120)
                break
            except TimeoutError as problem:
                # As with single runs: one more try, in a new process.
                self._stop(kill=True, judge=False)
                if attempt + 1 == attempts:
                    raise CheckFailure("vistrel %s: %s" % (" ".join(args), problem))
            except (EOFError, BrokenPipeError):
                errors = self._stop(judge=False)
                raise CheckFailure("vistrel %s ended the process: %s" % (" ".join(args), errors))
        if status != 0:
            self._stop()
            raise CheckFailure("vistrel %s exited with %d: %s" % (" ".join(args), status,
                                                                  errors.decode(errors="replace").strip()))
        return output

    def close(self) -> Optional[str]:
        """None when every process ended cleanly, else what the first did not."""
        if self.process is not None:
            self._stop()
        return self.failure


class Tools:
    def __init__(self, vistrel: str, emulator: Optional[str], imagemagick: str, work: Path, script: bool = False):
        self.vistrel_path = vistrel
        self.emulator = shlex.split(emulator) if emulator else []
        self.imagemagick = imagemagick
        self.work = work
        self.script = ScriptProcess(self.emulator + [vistrel, "script"]) if script else None

    def close(self) -> Optional[str]:
        """Ends the script process; None when it ended cleanly, else why not."""
        return self.script.close() if self.script else None

    def run(self, argv: List[str], stdin: Optional[bytes] = None) -> bytes:
        # Under a loaded Wine a process start now and then never completes;
        # one more try tells that from a program that really hangs.
        attempts = 2 if self.emulator else 1
        for attempt in range(attempts):
            try:
                done = subprocess.run(argv, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                break
            except subprocess.TimeoutExpired as problem:
                if attempt + 1 == attempts:
                    raise CheckFailure("%s: %s" % (argv[0], problem))
            except OSError as problem:
                raise CheckFailure("%s: %s" % (argv[0], problem))
        if done.returncode != 0:
            message = done.stderr.decode(errors="replace").strip()
            raise CheckFailure("%s exited with %d: %s" % (" ".join(argv), done.returncode, message))
        return done.stdout

    def pipeline(self, commands: List[List[str]]) -> bytes:
        data = None
        for argv in commands:
            data = self.run(argv, stdin=data)
        return data

    def magick(self, *args: str) -> bytes:
        return self.run([self.imagemagick] + list(args))

    def program_path(self, path: Path) -> str:
        # Under Wine, drive Z: is the Unix root.
        text = str(path.resolve())
        return "Z:" + text.replace("/", "\\") if self.emulator else text

    def vistrel(self, *args) -> str:
        argv = [self.program_path(a) if isinstance(a, Path) else a for a in args]
        # Script lines carry printable ASCII words; anything else gets a process of its own.
        if self.script and all(a.isascii() and a.isprintable() for a in argv):
            return self.script.run(argv, 2 if self.emulator else 1).decode(errors="replace")
        return self.run(self.emulator + [self.vistrel_path] + argv).decode(errors="replace")

    def reference_rgba(self, path: Path, index: int = 0, options: Sequence[str] = (),
                       via: Sequence[str] = ()) -> Tuple[int, int, bytes]:
        """ImageMagick's decoding of image `index`, with `options` applied as it
        is read; with `via`, of what that command (given the path) writes as PNM."""
        stdin = self.run(list(via) + [str(path)]) if via else None
        image = ["pnm:-" if via else "%s[%d]" % (path, index)] + list(options)
        size = self.run([self.imagemagick] + image + ["-format", "%w %h", "info:"], stdin).decode().split()
        width, height = int(size[0]), int(size[1])
        return width, height, self.run([self.imagemagick] + image + ["-depth", "8", "rgba:-"], stdin)

    def vistrel_rgba(self, path: Path, page: int = 0) -> Tuple[int, int, bytes]:
        out = self.work / ("%s.%d.vistrel.rgba" % (path.name, page))
        size = self.vistrel("pixels", path, out, "--page", str(page)).split()
        return int(size[0]), int(size[1]), out.read_bytes()


# ---- Fixture makers: each is called with the tools and the path to create ------------

Maker = Callable[[Tools, Path], None]

# A further check of a case, given the tools and the fixture (outputs go
# beside it): None when it holds, else what did not.
Check = Callable[[Tools, Path], Optional[str]]


def magick(*args: str, coder: str) -> Maker:
    """ImageMagick draws the picture and writes it with the named coder."""

    def make(tools: Tools, out: Path) -> None:
        tools.magick(*args, "%s:%s" % (coder, out))

    return make


def piped(source: List[str], *commands: List[str]) -> Maker:
    """ImageMagick writes the picture as PPM, and the commands (netpbm) take it from there."""

    def make(tools: Tools, out: Path) -> None:
        first = [tools.imagemagick] + source + ["ppm:-"]
        out.write_bytes(tools.pipeline([first] + [list(c) for c in commands]))

    return make


def transformed(maker: Maker, transform: Callable[[bytes], bytes]) -> Maker:
    """A fixture rewritten by a function of this framework (for variants no tool writes)."""

    def make(tools: Tools, out: Path) -> None:
        maker(tools, out)
        out.write_bytes(transform(out.read_bytes()))

    return make


# ---- Cases --------------------------------------------------------------------------------


@dataclass
class Write:
    """One conversion by vistrel: its --option values and facts its output must show."""

    options: Dict[str, str] = field(default_factory=dict)
    header: Dict[str, object] = field(default_factory=dict)

    def label(self) -> str:
        return ",".join("%s=%s" % item for item in self.options.items()) or "defaults"


@dataclass
class Case:
    name: str
    make: Maker
    # Facts the fixture must show, so that a tool writing something else
    # cannot turn a case into a copy of another.
    header: Dict[str, object] = field(default_factory=dict)
    # Fields `vistrel info --json` must report for the first frame.
    info: Dict[str, object] = field(default_factory=dict)
    # Significant bits of red, green and blue when vistrel's decoding is
    # compared with the reference (tools widen 5-bit channels differently).
    precision: Tuple[int, int, int] = (8, 8, 8)
    # "match": vistrel's alpha equals the reference's; "opaque": vistrel
    # reports 255 wherever the reference has alpha, and writes are compared
    # by colour only.
    alpha: str = "match"
    writes: List[Write] = field(default_factory=list)
    # A command that turns the format's files into PNM for the reference,
    # where ImageMagick reads such files differently from their own tools.
    via: List[str] = field(default_factory=list)
    # Pages of a multi-page file to compare: vistrel's page k with
    # ImageMagick's image k, in the fixture and in every write.
    pages: int = 1
    # Largest difference allowed in any component when vistrel's decoding is
    # compared with the reference (decoders that round where vistrel truncates).
    tolerance: int = 0
    # Named further checks, run after the decoding was compared.
    checks: List[Tuple[str, Check]] = field(default_factory=list)


def compare_rgba(expected: Tuple[int, int, bytes], actual: Tuple[int, int, bytes],
                 precision: Tuple[int, int, int] = (8, 8, 8), alpha: str = "match",
                 tolerance: int = 0) -> Optional[str]:
    """None when equal; otherwise where they first differ and how many pixels do.
    `alpha` is "match", "opaque" (the actual alpha must be 255) or "ignore";
    components may differ by `tolerance`."""
    (ew, eh, epix), (aw, ah, apix) = expected, actual
    if (ew, eh) != (aw, ah):
        return "size %dx%d, expected %dx%d" % (aw, ah, ew, eh)
    if len(epix) != ew * eh * 4 or len(apix) != aw * ah * 4:
        return "pixel data of %d and %d bytes for %dx%d" % (len(epix), len(apix), ew, eh)
    masks = [(0xFF << (8 - bits)) & 0xFF for bits in precision]
    first = None
    differing = 0
    for i in range(0, len(epix), 4):
        e, a = epix[i:i + 4], apix[i:i + 4]
        same = all(abs((e[c] & masks[c]) - (a[c] & masks[c])) <= tolerance for c in range(3))
        if alpha == "opaque":
            same = same and a[3] == 255
        elif alpha == "match":
            same = same and abs(a[3] - e[3]) <= tolerance
        if not same:
            differing += 1
            if first is None:
                first = (i // 4 % ew, i // 4 // ew, tuple(e), tuple(a))
    if first is None:
        return None
    x, y, e, a = first
    return "%d pixels differ; first at (%d,%d): expected rgba%s, got rgba%s" % (differing, x, y, e, a)
