"""Whole-pipeline benchmark of ToImgApp.run with the built-in renderer.

Usage (from the checkout): python -m bench.bench_pipeline [--sizes 10 50 200] [--width 1600] [--plain-only]

For each deck size a deck with two keyword targets per slide is generated,
then a fresh subprocess runs ToImgApp(...).run() on it (the presentation is
picked by a stand-in for fileIO.scan_and_select_files, logging is silenced)
three times:

1. plainly, for seconds per slide and the process's peak RSS (ru_maxrss);
2. under a profile hook that times every call the compiled module makes
   into Python code (python-pptx, Pillow, the PowerPoint stand-in, hollex and
   logging, pathlib), giving the time spent inside the module itself;
3. under tracemalloc, for the peak of Python-level allocations.

The plain run also times every garbage collection (gc.callbacks), giving
the collector's share of the run's time.

Two diagnosis rows follow: the largest deck with only its first ten slides
processed (deck size against slide count: the peak memory of the two rows
should differ by a few per cent at most), and the largest deck with a full
garbage collection before each slide's cut.

Prints a table; asserts nothing. The default width is 1600 px instead of the
4800 px default setting, so that 200 slides finish in minutes; pass
--width 4800 for the real setting.
"""
from __future__ import annotations

import argparse
import json
import logging
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import tracemalloc
from collections import defaultdict
from functools import lru_cache
from pathlib import Path

KEYWORD = "crop_region"


def build_deck(path: Path, slides: int) -> Path:
    from pptx import Presentation
    from pptx.dml.color import RGBColor
    from pptx.enum.shapes import MSO_SHAPE
    from pptx.util import Inches, Pt

    prs = Presentation()
    prs.slide_width, prs.slide_height = Inches(13.333), Inches(7.5)
    for number in range(1, slides + 1):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        title = slide.shapes.add_textbox(Inches(0.5), Inches(0.3), Inches(12), Inches(1))
        title.text_frame.text = f"Slide {number}: results and notes"
        title.text_frame.paragraphs[0].runs[0].font.size = Pt(32)
        for i, rgb in enumerate([(200, 60, 30), (30, 120, 200)]):
            shape = slide.shapes.add_shape(
                MSO_SHAPE.RECTANGLE, Inches(0.5 + 6.3 * i), Inches(1.6), Inches(6), Inches(5.4)
            )
            shape.fill.solid()
            shape.fill.fore_color.rgb = RGBColor(*rgb)
            shape.text_frame.text = f"{KEYWORD} {i + 1}"
        note = slide.shapes.add_textbox(Inches(0.5), Inches(7.0), Inches(12), Inches(0.4))
        note.text_frame.text = "no keyword here"
    prs.save(path)
    return path


# ---------------------------------------------------------------------------
# Child: one deck size in a fresh process
# ---------------------------------------------------------------------------

@lru_cache(maxsize=None)
def classify(filename: str) -> str:
    if Path(filename).resolve() == Path(__file__).resolve():
        return "Pillow+gc (GC rows)"  # the collecting wrapper around crop_slide_targets
    parts = Path(filename).parts
    for marker, name in (
        ("pptx", "python-pptx"),
        ("PIL", "Pillow"),
        ("pptstandin", "stand-in"),
        ("comtypes", "stand-in"),
        ("hollex", "hollex"),
        ("logging", "hollex"),  # the module logger is a hollex logger
        ("lxml", "python-pptx"),
    ):
        if marker in parts:
            return name
    return "stdlib (pathlib etc.)"


class ForeignTimer:
    """Times every Python-level call made directly by the compiled module.

    The module is C code and has no frame of its own: a Python function it
    calls runs in a frame whose caller is the frame that called run().
    """

    def __init__(self):
        self.root = None
        self.open: list = []
        self.seconds = defaultdict(float)

    def hook(self, frame, event, arg):
        if event == "call":
            if frame.f_back is self.root:
                self.open.append((frame, time.perf_counter()))
        elif event == "return":
            if self.open and self.open[-1][0] is frame:
                _, start = self.open.pop()
                self.seconds[classify(frame.f_code.co_filename)] += time.perf_counter() - start


class CollectionTimer:
    """Sums the time of every garbage collection while it is installed."""

    def __init__(self):
        self.seconds = 0.0
        self.collections = 0
        self._start = 0.0

    def __call__(self, phase, info):
        if phase == "start":
            self._start = time.perf_counter()
        else:
            self.seconds += time.perf_counter() - self._start
            self.collections += 1

    def __enter__(self):
        import gc

        gc.callbacks.append(self)
        return self

    def __exit__(self, *exc):
        import gc

        gc.callbacks.remove(self)


def one_run(to_img, deck: Path, width: int, select: str, workdir: Path, mode: str,
            timer: ForeignTimer | None = None):
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir()
    os.chdir(workdir)
    app = to_img.ToImgApp({"config": {"scale_width": width, "output_dir": "./img", "target_slides": select}})
    if mode == "profile":
        timer.root = sys._getframe()
        sys.setprofile(timer.hook)
        start = time.perf_counter()
        try:
            result = app.run()
        finally:
            sys.setprofile(None)
    else:
        start = time.perf_counter()
        result = app.run()
    elapsed = time.perf_counter() - start
    if not result[0]:
        raise SystemExit(f"run failed: {result[1]}")
    gifs = len(list((workdir / "img").iterdir()))
    return elapsed, gifs


def child(deck: Path, width: int, select: str, collect: bool, plain_only: bool) -> None:
    import hollex.fileIO as real_file_io
    from zandrel import to_img

    from tests.helpers.doubles import PickingFileIO

    quiet = logging.getLogger("bench.quiet")
    quiet.setLevel(logging.CRITICAL)
    quiet.propagate = False
    to_img.fileIO = PickingFileIO(real_file_io, [(str(deck), deck.name)])
    to_img.log = quiet
    if collect:
        # Diagnosis only: a full collection before each slide's cut shows how
        # much of the peak is python-pptx's cyclic garbage awaiting the GC.
        import gc

        crop = to_img.crop_slide_targets

        def collecting_crop(**kwargs):
            gc.collect()
            return crop(**kwargs)

        to_img.crop_slide_targets = collecting_crop

    slides = int(deck.stem.split("_")[-1])
    base = Path(tempfile.mkdtemp(prefix="bench_run_"))
    try:
        with CollectionTimer() as collections:
            plain_s, gifs = one_run(to_img, deck, width, select, base / "plain", "plain")
        maxrss_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        if plain_only:
            print(json.dumps({
                "slides": slides, "processed": gifs // 2, "collect": collect, "gifs": gifs, "plain_s": plain_s,
                "gc_s": collections.seconds, "gc_n": collections.collections, "maxrss_kb": maxrss_kb,
            }))
            return

        timer = ForeignTimer()
        profiled_s, _ = one_run(to_img, deck, width, select, base / "profile", "profile", timer)
        foreign = dict(timer.seconds)
        own_s = profiled_s - sum(foreign.values())

        tracemalloc.start()
        one_run(to_img, deck, width, select, base / "traced", "traced")
        _, traced_peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
    finally:
        os.chdir("/")
        shutil.rmtree(base, ignore_errors=True)

    print(json.dumps({
        "slides": slides, "processed": gifs // 2, "collect": collect, "gifs": gifs,
        "plain_s": plain_s, "gc_s": collections.seconds, "gc_n": collections.collections,
        "profiled_s": profiled_s, "own_s": own_s,
        "foreign": foreign, "maxrss_kb": maxrss_kb, "traced_peak": traced_peak,
    }))


# ---------------------------------------------------------------------------
# Parent
# ---------------------------------------------------------------------------

def measure(deck: Path, width: int, select: str, collect: bool, plain_only: bool) -> dict:
    command = [sys.executable, "-m", "bench.bench_pipeline", "--child", str(deck), "--width", str(width),
               "--select", select]
    if collect:
        command.append("--collect")
    if plain_only:
        command.append("--plain-only")
    proc = subprocess.run(command, capture_output=True, text=True, env=os.environ)
    if proc.returncode != 0:
        sys.exit(f"{deck.name}: child failed:\n{proc.stderr}")
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10, 50, 200])
    parser.add_argument("--width", type=int, default=1600, help="scale_width in pixels (setting default: 4800)")
    parser.add_argument("--no-diagnosis", action="store_true",
                        help="skip the rows that separate deck size from slide count")
    parser.add_argument("--plain-only", action="store_true",
                        help="one plain run per row (time, collections, peak RSS): no profiled or traced run")
    parser.add_argument("--child", type=Path, help=argparse.SUPPRESS)
    parser.add_argument("--select", default="all", help=argparse.SUPPRESS)
    parser.add_argument("--collect", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    os.environ["ZANDREL_RENDERER"] = "builtin"
    if args.child:
        child(args.child, args.width, args.select, args.collect, args.plain_only)
        return

    print(f"ToImgApp.run, built-in renderer, scale_width {args.width} px"
          + ("" if args.width == 4800 else " (the setting's default 4800 px is slower; see --width)")
          + ", two targets per slide")
    rows = []
    first_ten = ",".join(str(n) for n in range(1, 11))
    with tempfile.TemporaryDirectory(prefix="bench_decks_") as folder:
        for size in args.sizes:
            deck = build_deck(Path(folder) / f"deck_{size}.pptx", size)
            rows.append(measure(deck, args.width, "all", False, args.plain_only))
        if not args.no_diagnosis:
            largest = max(args.sizes)
            deck = Path(folder) / f"deck_{largest}.pptx"
            if largest > 10:
                rows.append(measure(deck, args.width, first_ten, False, args.plain_only))
            rows.append(measure(deck, args.width, "all", True, args.plain_only))

    if args.plain_only:
        print_plain(rows)
        return

    print_profiled(rows)


def print_profiled(rows: list) -> None:
    """The rows of the profiled and traced runs, and what their columns mean."""
    header = (f"{'slides':>6} {'done':>5} {'GC':>3} {'GIFs':>5} {'total s':>8} {'s/slide':>8} {'module own s':>12} "
              f"{'own %':>6} {'collector %':>11} {'peak RSS MB':>11} {'traced peak MB':>14}")
    print(header)
    print("-" * len(header))
    for r in rows:
        share = 100 * r["own_s"] / r["profiled_s"]
        print(f"{r['slides']:>6} {r['processed']:>5} {'yes' if r['collect'] else '':>3} {r['gifs']:>5} "
              f"{r['plain_s']:>8.2f} {r['plain_s'] / r['processed']:>8.3f} "
              f"{r['own_s']:>12.3f} {share:>5.1f}% {100 * r['gc_s'] / r['plain_s']:>10.1f}% "
              f"{r['maxrss_kb'] / 1024:>11.1f} "
              f"{r['traced_peak'] / 2**20:>14.1f}")
    print()
    print("Time under the profile hook, by where the module's calls went (% of the profiled run):")
    kinds = sorted({k for r in rows for k in r["foreign"]})
    print(f"{'slides':>6} {'done':>5} {'GC':>3} " + " ".join(f"{k:>22}" for k in kinds) + f" {'module itself':>14}")
    for r in rows:
        cells = " ".join(f"{100 * r['foreign'].get(k, 0) / r['profiled_s']:>21.1f}%" for k in kinds)
        print(f"{r['slides']:>6} {r['processed']:>5} {'yes' if r['collect'] else '':>3} {cells} "
              f"{100 * r['own_s'] / r['profiled_s']:>13.2f}%")
    print()
    print("slides = deck size; done = slides processed; GC = a full gc.collect() before each slide's cut")
    print("(diagnosis only: shows how much of the peak is python-pptx's cyclic garbage awaiting collection).")
    print("module itself = profiled run minus every call the compiled module made into Python code;")
    print("  it includes the young-generation collection the run makes after each slide.")
    print("collector % = time in garbage collections (the run's own and any automatic one) / plain run time.")
    print("peak RSS is the child process after the plain run (interpreter and libraries included);")
    print("traced peak is tracemalloc's peak of Python allocations during one run (image buffers excluded).")


def print_plain(rows: list) -> None:
    header = (f"{'slides':>6} {'done':>5} {'GC':>3} {'GIFs':>5} {'total s':>8} {'s/slide':>8} {'collections':>11} "
              f"{'collector s':>11} {'collector %':>11} {'ms/slide':>8} {'peak RSS MB':>11}")
    print(header)
    print("-" * len(header))
    for r in rows:
        print(f"{r['slides']:>6} {r['processed']:>5} {'yes' if r['collect'] else '':>3} {r['gifs']:>5} "
              f"{r['plain_s']:>8.2f} {r['plain_s'] / r['processed']:>8.3f} {r['gc_n']:>11} {r['gc_s']:>11.3f} "
              f"{100 * r['gc_s'] / r['plain_s']:>10.1f}% {1000 * r['gc_s'] / r['processed']:>8.2f} "
              f"{r['maxrss_kb'] / 1024:>11.1f}")
    print()
    print("collections / collector s = every garbage collection during the run (gc.callbacks), the run's own")
    print("and any automatic one; ms/slide = collector time per processed slide; peak RSS of the child process.")


if __name__ == "__main__":
    main()
