"""The compiled module against the same code written as plain Python.

Usage (from the checkout): python -m bench.bench_vs_python [--rounds 100] [--run-rounds 25] [--target-ms 1.0]

Every outside call is an instant fake (Presentation, Image, comtypes.client,
fileIO, app_logging, the logger and Path), installed the same way in the
compiled `zandrel.to_img` (A) and in tests/helpers/python_equivalent.py (B), so only
each side's own work is timed. A and B run in the same process, alternating in
many short rounds (which one goes first alternates too), and each row reports
the median time per call of A and of B and the ratio A / B (below 1: the
module is faster). Each row is measured with the cyclic collector enabled and
with it disabled.

A second table times export again with comtypes.client, log and Path made of
built-in callables (see builtin_fakes), so that neither side enters the
interpreter for the calls it makes on them: what remains is each side's own
work, and the difference between the two tables is the price the compiled side
pays for starting the interpreter anew for each call into Python-level code.

Before timing, the first call of each callable is made on both sides with
recording fakes, and the results, the log lines and the calls made on the fakes
must be equal: otherwise the two do not walk the same paths and the figures
would mean nothing, so the script stops.
"""

import argparse
import collections
import gc
import re
import statistics
import sys
import time
import types

# First: off Windows, importing zandrel is what lets `import comtypes` reach the stand-in.
from zandrel import to_img

from tests.helpers import python_equivalent

KEYWORD = "crop_region"
SLIDES = 20
SLIDE_W, SLIDE_H = 12192000, 6858000

# Calls on the fakes are written here while the results are compared, and only
# then; during the timing it is None.
JOURNAL = None


# A cut is saved under a fresh name beside its own, random on each side: the
# journals compare what the name stands for.
_FRESH_NAME = re.compile(r"\.[0-9a-f]{8}\.gif")


def note(*entry):
    if JOURNAL is not None:
        JOURNAL.append(tuple(_FRESH_NAME.sub(".<fresh>.gif", e) if isinstance(e, str) else e for e in entry))


# -- the logger ---------------------------------------------------------------


class QuietLog:
    def info(self, text):
        note("info", text)

    def warning(self, text):
        note("warning", text)

    def error(self, text):
        note("error", text)


# -- pathlib.Path -------------------------------------------------------------


class FakePath:
    """Enough of pathlib.Path for the module, without touching the disk."""

    __slots__ = ("_text",)

    def __init__(self, text):
        self._text = str(text)

    def __truediv__(self, other):
        return FakePath(self._text.rstrip("/") + "/" + str(other))

    def __str__(self):
        return self._text

    def __fspath__(self):
        return self._text

    @property
    def name(self):
        return self._text.rpartition("/")[2]

    def resolve(self):
        return self if self._text.startswith("/") else FakePath("/deck-dir/" + self._text)

    def exists(self):
        note("exists", self._text)
        return True

    def unlink(self):
        note("unlink", self._text)


# -- python-pptx ----------------------------------------------------------------


class FakeTextFrame:
    __slots__ = ("text",)

    def __init__(self, text):
        self.text = text


class FakeShape:
    __slots__ = ("has_text_frame", "text_frame", "left", "top", "width", "height")

    def __init__(self, text, left, top, width, height):
        self.has_text_frame = text is not None
        self.text_frame = FakeTextFrame(text) if text is not None else None
        self.left, self.top, self.width, self.height = left, top, width, height


class FakeSlide:
    __slots__ = ("shapes",)

    def __init__(self, shapes):
        self.shapes = shapes


def six_shapes(number):
    """A picture, three keyword text boxes, one empty and one without the keyword."""
    return [
        FakeShape(None, 300000, 300000, 3000000, 3000000),
        FakeShape(f"slide {number} {KEYWORD} a", 3600000, 400000, 2600000, 1400000),
        FakeShape("", 6400000, 400000, 2600000, 1400000),
        FakeShape(f"{KEYWORD} b", 9200000, 400000, 2600000, 1400000),
        FakeShape("a note without the word", 3600000, 2000000, 2600000, 1400000),
        FakeShape(f"c {KEYWORD}", 6400000, 2000000, 2600000, 1400000),
    ]


class FakePresentation:
    __slots__ = ("slides", "slide_width", "slide_height")

    def __init__(self, slides):
        self.slides = slides
        self.slide_width = SLIDE_W
        self.slide_height = SLIDE_H


DECK = FakePresentation([FakeSlide(six_shapes(n)) for n in range(1, SLIDES + 1)])


def fake_presentation(path):
    note("Presentation", path)
    return DECK


# -- Pillow -----------------------------------------------------------------------


class FakeCropped:
    __slots__ = ("box",)

    def __init__(self, box):
        self.box = box

    def save(self, path):
        note("save", self.box, str(path))


class FakeOpened:
    size = (4800, 2700)

    def crop(self, box):
        return FakeCropped(box)


OPENED = FakeOpened()


class FakeImageModule:
    @staticmethod
    def open(path):
        note("open", path)
        return OPENED


# -- comtypes.client (PowerPoint) ---------------------------------------------------


class FakePptSlide:
    __slots__ = ("idx",)

    def __init__(self, idx):
        self.idx = idx

    def Export(self, path, kind, ScaleWidth=None):
        note("Export", self.idx, path, kind, ScaleWidth)


class FakeDeck:
    def Slides(self, idx):
        return FakePptSlide(idx)

    def Close(self):
        note("Close")


class FakePresentations:
    def Open(self, path):
        note("Open", path)
        return FakeDeck()


class FakePowerPoint:
    def __init__(self):
        self.Presentations = FakePresentations()
        self.Visible = 0

    def Quit(self):
        note("Quit", self.Visible)


class FakeClient:
    @staticmethod
    def CreateObject(progid):
        note("CreateObject", progid)
        return FakePowerPoint()


class FakeComtypes:
    client = FakeClient()


# -- hollex ---------------------------------------------------------------------------


class FakeFileIO:
    @staticmethod
    def scan_and_select_files(*args, **kwargs):
        note("scan_and_select_files", args, list(kwargs.items()))
        return [["deck.pptx", "deck"]]

    @staticmethod
    def setup_output_dir(output_dir, logger=None):
        note("setup_output_dir", output_dir)

    @staticmethod
    def save_local_file_content(path, content, label=None, logger=None):
        note("save_local_file_content", path, content, label)


class FakeAppLogging:
    @staticmethod
    def lazy_logger(name):
        return QuietLog()

    @staticmethod
    def setup_logging(*args, **kwargs):
        return None


FAKES = {
    "Presentation": fake_presentation,
    "Image": FakeImageModule,
    "comtypes": FakeComtypes,
    "fileIO": FakeFileIO,
    "app_logging": FakeAppLogging,
    "log": QuietLog(),
    "Path": FakePath,
}


# -- the same outside world made of built-ins ------------------------------------
#
# For export, whose steps are mostly calls on the outside world: fakes that are
# themselves built-in (C) callables, so that neither side enters the
# interpreter for them. A call from Python code into a Python-level fake is
# made inside the running interpreter; the same call from the compiled module
# starts a new interpreter entry, which costs more. With built-in fakes that
# difference is gone and each side's own work is what remains.


class BuiltinPath(str):
    """Path(text), .resolve() and str(): a str subclass whose resolve is str's own."""

    __slots__ = ()
    resolve = str.__str__


def builtin_fakes():
    slide = types.SimpleNamespace(Export="{}|{}|{ScaleWidth}".format)
    deck = types.SimpleNamespace(Slides={n: slide for n in range(1, SLIDES + 1)}.get, Close=tuple)
    powerpoint = types.SimpleNamespace(
        Presentations=types.SimpleNamespace(Open={"deck.pptx": deck}.get), Visible=0, Quit=tuple,
    )
    client = types.SimpleNamespace(CreateObject={"Powerpoint.Application": powerpoint}.get)
    lines = collections.deque(maxlen=4 * SLIDES)
    return {
        "comtypes": types.SimpleNamespace(client=client),
        "log": types.SimpleNamespace(info=lines.append, warning=lines.append, error=lines.append),
        "Path": BuiltinPath,
    }, lines


def builtin_cases(module):
    """The export row of `cases`, timed again with the built-in fakes."""
    return [case for case in cases(module) if case[0].startswith("export")]


def install(module, fakes=FAKES):
    saved = {name: getattr(module, name) for name in fakes}
    for name, fake in fakes.items():
        setattr(module, name, fake)
    return saved


def restore(module, saved):
    for name, value in saved.items():
        setattr(module, name, value)


# -- the cases ---------------------------------------------------------------------------

CONFIG = {
    "config": {
        "target_slides": "all",
        "search_keyword": KEYWORD,
        "output_dir": "img",
        "scale_width": 4800,
        "padding": -40,
    }
}
CROP_TARGETS = [
    (0.25, 0.5, 0.125, 0.25, 1),
    (0.25, 0.5, 0.0078125, 0.25, 3),
    (0.9375, 0.5, 0.0625, 0.25, 5),
]
PREVIEW_IMAGES = [f"img\\img{n}_slide{1 + (n - 1) // 3}.gif" for n in range(1, 13)]


def cases(module):
    """(row name, callable of no arguments) for one side."""
    app = module.ToImgApp(CONFIG)
    crop = module.crop_slide_targets
    preview = module.generate_preview_content
    cls = module.ToImgApp
    quiet = FAKES["log"]
    slides = list(range(1, SLIDES + 1))
    return [
        ("parse_slide_indices('all')", lambda: app.parse_slide_indices("all", SLIDES)),
        ("parse_slide_indices(list)", lambda: app.parse_slide_indices(" 4, 1 ,4,12, 7,,3 ", SLIDES)),
        ("parse_slide_indices(bad items)", lambda: app.parse_slide_indices("2,x,40,2-4", SLIDES)),
        ("get_target_shapes_bbox_ratios", lambda: app.get_target_shapes_bbox_ratios("deck.pptx", 2, KEYWORD)),
        (f"export ({SLIDES} slides)",
         lambda: app.export_slides_to_high_res_png("deck.pptx", slides, "temp_full_slide_{idx}.png")),
        ("crop_slide_targets (3 boxes)", lambda: crop("temp_full_slide_2.png", CROP_TARGETS, "img", -40, 1, 2, quiet)),
        (f"generate_preview_content ({len(PREVIEW_IMAGES)})", lambda: preview(PREVIEW_IMAGES)),
        ("ToImgApp.__init__", lambda: cls(CONFIG)),
        (f"run() ({SLIDES} slides x 3 targets)", lambda: app.run()),
    ]


def first_calls_agree(a_cases, b_cases):
    """The first call of each row on both sides: same result, same calls on the fakes."""
    global JOURNAL
    for (name, fa), (_, fb) in zip(a_cases, b_cases):
        JOURNAL = []
        ra = fa()
        journal_a, JOURNAL = JOURNAL, []
        rb = fb()
        journal_b, JOURNAL = JOURNAL, None
        if isinstance(ra, to_img.ToImgApp) and isinstance(rb, python_equivalent.ToImgApp):
            ra, rb = vars(ra), vars(rb)
        if ra != rb or journal_a != journal_b:
            print(f"{name}: the module and the Python version differ on the first call", file=sys.stderr)
            print(f"  module: {ra!r}\n  python: {rb!r}", file=sys.stderr)
            for i, (x, y) in enumerate(zip(journal_a, journal_b)):
                if x != y:
                    print(f"  first different call #{i}:\n    module: {x!r}\n    python: {y!r}", file=sys.stderr)
                    break
            else:
                print(f"  calls: module {len(journal_a)}, python {len(journal_b)}", file=sys.stderr)
            return False
    return True


def batch(fn, n):
    start = time.perf_counter_ns()
    for _ in range(n):
        fn()
    return (time.perf_counter_ns() - start) / n


def calibrate(fa, fb, target_ns):
    """Calls per batch so that the slower side's batch takes about target_ns."""
    one = max(min(batch(fa, 3) for _ in range(3)), min(batch(fb, 3) for _ in range(3)), 1.0)
    return max(1, int(target_ns / one))


def measure(fa, fb, rounds, target_ns):
    n = calibrate(fa, fb, target_ns)
    times_a, times_b = [], []
    for r in range(rounds):
        if r % 2 == 0:
            times_a.append(batch(fa, n))
            times_b.append(batch(fb, n))
        else:
            times_b.append(batch(fb, n))
            times_a.append(batch(fa, n))
    return statistics.median(times_a), statistics.median(times_b), n


def fmt(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:8.2f} ms"
    return f"{ns / 1e3:8.2f} µs"


def builtin_calls_agree(a_cases, b_cases, lines):
    """With built-in fakes nothing is journalled: the results and log lines must agree."""
    for (name, fa), (_, fb) in zip(a_cases, b_cases):
        lines.clear()
        ra, lines_a = fa(), list(lines)
        lines.clear()
        rb, lines_b = fb(), list(lines)
        if ra != rb or lines_a != lines_b:
            print(f"{name}: with built-in fakes the module and the Python version differ", file=sys.stderr)
            return False
    return True


def print_rows(a_cases, b_cases, args, was_enabled):
    rows = [(name, fa, fb) for (name, fa), (_, fb) in zip(a_cases, b_cases) if args.only in name]
    if not rows:
        return
    header = f"{'callable':<38} {'gc':<4} {'calls':>6} {'median A':>11} {'median B':>11} {'A/B':>7}"
    print(header)
    print("-" * len(header))
    for name, fa, fb in rows:
        for collector in ("on", "off"):
            rounds = args.rounds
            if collector == "on" and name.startswith("run()"):
                rounds = args.run_rounds
            gc.collect()
            if collector == "on":
                gc.enable()
            else:
                gc.disable()
            try:
                ta, tb, n = measure(fa, fb, rounds, args.target_ms * 1e6)
            finally:
                if was_enabled:
                    gc.enable()
                else:
                    gc.disable()
            print(f"{name:<38} {collector:<4} {n:>6} {fmt(ta):>11} {fmt(tb):>11} {ta / tb:7.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=100, help="alternating rounds per row (default 100)")
    parser.add_argument("--run-rounds", type=int, default=25,
                        help="rounds for the whole run() with the collector enabled (default 25)")
    parser.add_argument("--target-ms", type=float, default=1.0, help="length of one batch (default 1 ms)")
    parser.add_argument("--only", default="", help="time only rows whose name contains this text")
    args = parser.parse_args()

    saved_a, saved_b = install(to_img), install(python_equivalent)
    was_enabled = gc.isenabled()
    try:
        a_cases, b_cases = cases(to_img), cases(python_equivalent)
        if not first_calls_agree(a_cases, b_cases):
            return 1
        print(f"Python {sys.version.split()[0]}; A = zandrel.to_img (compiled), B = plain Python; "
              f"{args.rounds} alternating rounds per row of about {args.target_ms:g} ms each")
        print("instant fakes behind Presentation, Image, comtypes.client, fileIO, app_logging, log and Path")
        print()
        print_rows(a_cases, b_cases, args, was_enabled)

        fakes, lines = builtin_fakes()
        install(to_img, fakes)
        install(python_equivalent, fakes)
        a_cases, b_cases = builtin_cases(to_img), builtin_cases(python_equivalent)
        if not builtin_calls_agree(a_cases, b_cases, lines):
            return 1
        if any(args.only in name for name, _ in a_cases):
            print()
            print("the same, with comtypes.client, log and Path made of built-in callables: no interpreter entry")
            print("for the outside calls on either side, so only each side's own work is compared")
            print()
            print_rows(a_cases, b_cases, args, was_enabled)
    finally:
        restore(to_img, saved_a)
        restore(python_equivalent, saved_b)
    return 0


if __name__ == "__main__":
    sys.exit(main())
