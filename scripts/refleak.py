"""Reference-leak check for zandrel.to_img.

Calls every public callable of the module over and over, on its main path and
on its error paths, and watches three figures across the calls:

- ``sys.getallocatedblocks()``: memory blocks the interpreter's allocator holds
  (a leaked reference keeps at least one block alive per call);
- ``len(gc.get_objects())``: objects known to the cycle collector;
- tracemalloc: bytes still allocated, and where they were allocated.

After a warm-up (caches, imports, first-use set-up), each scenario runs
``--rounds`` rounds of ``--iterations`` calls. A scenario leaks when a figure
grows by more than its threshold per call in every round: steady growth, not
a cache filling once. With ``--self-test`` a leaking scenario of each kind is
added, and the check must catch them.

Run it through scripts/refleak.sh, which builds the module first (and runs this as
`python -m scripts.refleak` from the checkout).
"""
from __future__ import annotations

import argparse
import contextlib
import ctypes
import gc
import io
import linecache
import os
import re
import shutil
import sys
import tempfile
import time
import tracemalloc
from pathlib import Path

import click
from click.testing import CliRunner
from PIL import Image
from pptx import Presentation
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Emu

from zandrel import to_img

from tests.helpers.doubles import PickingFileIO

# Per-call growth above which a round counts as leaking.
BLOCKS_PER_CALL = 0.5
OBJECTS_PER_CALL = 0.5
BYTES_PER_CALL = 64
# Scenarios judged against the growth of a comparable pure-Python scenario.
BASELINES = {"command_clirunner": "baseline_clirunner"}


class SilentLog:
    """The module logger, minus the console: formats nothing, keeps nothing."""

    def info(self, text):
        assert isinstance(text, str)

    warning = error = debug = info


def expect(exc_type, func, *args, **kwargs):
    """Runs an error path and checks that it really failed as expected."""
    try:
        func(*args, **kwargs)
    except exc_type:
        return
    raise AssertionError(f"{func!r} did not raise {exc_type.__name__}")


# ---- fixtures made once --------------------------------------------------


def make_deck(path: Path) -> Path:
    prs = Presentation()
    prs.slide_width, prs.slide_height = Emu(12192000), Emu(6858000)
    blank = prs.slide_layouts[6]
    for marks in (2, 1, 0):  # slide 3 holds no keyword
        slide = prs.slides.add_slide(blank)
        tb = slide.shapes.add_textbox(Emu(100000), Emu(100000), Emu(2000000), Emu(500000))
        tb.text_frame.text = "plain text"
        for i in range(marks):
            shape = slide.shapes.add_shape(
                MSO_SHAPE.RECTANGLE, Emu(1000000 + i * 3000000), Emu(1500000), Emu(2500000), Emu(2000000)
            )
            shape.text_frame.text = "crop_region here"
    prs.save(path)
    return path


class FakeSlide:
    def __init__(self, app, idx):
        self.app, self.idx = app, idx

    def Export(self, path, fmt, ScaleWidth=None):  # noqa: N802 - COM names
        if self.idx in self.app.fail_on:
            raise OSError(f"export of slide {self.idx} failed")
        shutil.copyfile(self.app.png, path)


class FakeDeck:
    def __init__(self, app):
        self.app = app

    def Slides(self, idx):  # noqa: N802
        return FakeSlide(self.app, idx)

    def Close(self):  # noqa: N802
        self.app.closed += 1


class FakePowerPoint:
    def __init__(self, png, fail_on):
        self.png, self.fail_on = png, fail_on
        self.Visible = 0
        self.closed = 0
        self.Presentations = self

    def Open(self, path):  # noqa: N802
        return FakeDeck(self)

    def Quit(self):  # noqa: N802
        pass


class FakeComtypes:
    """comtypes with a PowerPoint that copies a prepared PNG for each slide."""

    def __init__(self, png, fail_on=()):
        self.client = self
        self.png, self.fail_on = png, set(fail_on)

    def CreateObject(self, prog_id):  # noqa: N802
        assert prog_id == "Powerpoint.Application"
        return FakePowerPoint(self.png, self.fail_on)


@click.command()
@click.option("-c", "--config")
def plain_command(config):
    """A click command in plain Python, for comparison."""
    click.echo("❌ Error: nothing picked", err=True)
    sys.exit(1)


class Scenarios:
    def __init__(self, work: Path):
        self.work = work
        self.deck = str(make_deck(work / "deck.pptx"))
        self.png = str(work / "slide.png")
        Image.new("RGB", (480, 270), (30, 120, 200)).save(self.png)
        self.out = work / "out"
        self.out.mkdir()
        self.missing_dir = str(work / "no" / "such" / "dir")
        (work / "config_good.yaml").write_text(
            "config:\n  target_slides: '1,2,3'\n  output_dir: './img'\n  scale_width: 480\n  padding: 4\n",
            encoding="utf-8",
        )
        self.app = to_img.ToImgApp({"config": {"scale_width": 480}})
        self.real_file_io = to_img.fileIO
        self.runner = CliRunner()
        self.sink = io.StringIO()

    # -- one entry per callable and path ------------------------------------

    def parse_good(self):
        app = self.app
        assert app.parse_slide_indices("all", 5) == [1, 2, 3, 4, 5]
        assert app.parse_slide_indices(" 4, 2,2 ,x, 9, -1", 5) == [2, 4]
        assert app.parse_slide_indices(3, 5) == [3]
        assert app.parse_slide_indices(target_str="", total_slides=5) == []

    def parse_bad(self):
        expect(TypeError, self.app.parse_slide_indices, "1,2", "five")
        expect(TypeError, self.app.parse_slide_indices, "all", None)

    def preview(self):
        entries = to_img.generate_preview_content(["out\\img1_slide1.gif", "out/img2_slide3.gif"])
        assert len(entries) > 10
        expect(AttributeError, to_img.generate_preview_content, ["ok.gif", 7])
        expect(TypeError, to_img.generate_preview_content, 7)

    def construct(self):
        to_img.ToImgApp({"config": {"target_slides": "1", "padding": 3}})
        to_img.ToImgApp({})
        to_img.ToImgApp(config_dict={"other": 1})
        # A key that is not a str, and initialising again: the attribute-by-attribute way.
        app = to_img.ToImgApp({"config": {1: 2, "padding": 3}})
        app.__init__({"config": {"padding": 4}})
        expect(AttributeError, to_img.ToImgApp, None)

    def argument_errors(self):
        crop, app = to_img.crop_slide_targets, self.app
        expect(TypeError, crop)
        expect(TypeError, crop, 1, 2, 3, 4, 5, 6, 7, 8)
        expect(TypeError, crop, 1, 2, 3, 4, 5, 6, nope=1)
        expect(TypeError, crop, 1, 2, 3, 4, 5, 6, full_slide_png=1)
        expect(TypeError, app.parse_slide_indices, "1")
        expect(TypeError, app.parse_slide_indices, "1", 2, 3)
        expect(TypeError, to_img.ToImgApp)
        expect(TypeError, to_img.ToImgApp, {}, {})
        expect(TypeError, lambda: to_img.generate_preview_content(**{"cropped_images": [], 1: 2}))
        expect(TypeError, app.run, 1)
        expect(TypeError, to_img.ToImgApp.get_target_shapes_bbox_ratios, app, "a", 1, "k", keyword="k")

    def name_error(self):
        # A module name that was deleted: the lookup's NameError.
        path = to_img.Path
        del to_img.Path
        try:
            expect(NameError, to_img.generate_preview_content, ["a.gif"])
        finally:
            to_img.Path = path

    def crop(self):
        targets = [
            (0.1, 0.1, 0.3, 0.3, 0),
            (0.5, 0.5, 0.0, 0.0, 1),  # an empty box: no area to cut, its region's error
            (0.6, 0.2, 0.3, 0.5, 2),
        ]
        images, next_idx = to_img.crop_slide_targets(self.png, targets, str(self.out), 0, 1, 2)
        assert next_idx == 4 and len(images) == 2, (images, next_idx)
        # Every cut fails: the directory is missing.
        images, next_idx = to_img.crop_slide_targets(self.png, targets[:1], self.missing_dir, 0, 5, 1, None)
        assert images == [] and next_idx == 6
        # The image cannot be read.
        images, next_idx = to_img.crop_slide_targets(self.missing_dir, targets, str(self.out), 0, 1, 1)
        assert images == [] and next_idx == 1
        # A target of the wrong shape raises.
        expect(ValueError, to_img.crop_slide_targets, self.png, [(0.1, 0.1)], str(self.out), 0, 1, 1)

    def targets(self):
        boxes = self.app.get_target_shapes_bbox_ratios(self.deck, 1, "crop_region")
        assert len(boxes) == 2
        expect(ValueError, self.app.get_target_shapes_bbox_ratios, self.deck, 3, "crop_region")
        expect(IndexError, self.app.get_target_shapes_bbox_ratios, self.deck, 9, "crop_region")

    def export(self):
        template = str(self.work / "temp_full_slide_{idx}.png")
        to_img.comtypes = FakeComtypes(self.png)
        exported = self.app.export_slides_to_high_res_png(self.deck, [1, 2], template)
        assert sorted(exported) == [1, 2]
        # A field with a format spec: str.format itself.
        exported = self.app.export_slides_to_high_res_png(self.deck, [1], template.replace("{idx}", "{idx:03}"))
        assert exported[1].endswith("001.png"), exported
        to_img.comtypes = FakeComtypes(self.png, fail_on={2})
        expect(OSError, self.app.export_slides_to_high_res_png, self.deck, [1, 2, 3], template)

    def run(self):
        # Slide 3 holds no keyword: that slide fails, the run goes on.
        to_img.comtypes = FakeComtypes(self.png)
        to_img.fileIO = PickingFileIO(self.real_file_io, [(self.deck, "deck.pptx")])
        try:
            ok, msg = to_img.ToImgApp({"config": {"scale_width": 480, "padding": 2}}).run()
            assert ok and msg.endswith("Processed 3 target images."), msg
            # The export fails half-way: the run fails.
            to_img.comtypes = FakeComtypes(self.png, fail_on={2})
            ok, _ = to_img.ToImgApp({}).run()
            assert not ok
            # Nothing picked.
            to_img.fileIO = PickingFileIO(self.real_file_io, [])
            ok, _ = to_img.ToImgApp({}).run()
            assert not ok
            # A deck python-pptx cannot open: the whole run fails.
            to_img.fileIO = PickingFileIO(self.real_file_io, [(self.png, "slide.png")])
            ok, _ = to_img.ToImgApp({}).run()
            assert not ok
        finally:
            to_img.fileIO = self.real_file_io

    def invoke(self, args):
        """Runs the command as `zandrel to-img ARGS` would; returns the exit
        status. The console streams are the same two sinks at every call:
        click's CliRunner makes new ones per call, and click keeps every
        stream it has seen in a cache whose values hold their keys, which
        would be counted here as a leak of ours."""
        self.sink.seek(0)
        self.sink.truncate()
        with contextlib.redirect_stdout(self.sink), contextlib.redirect_stderr(self.sink):
            try:
                to_img.cmd_to_img.main(args, prog_name="to-img")
            except SystemExit as done:
                return done.code
        raise AssertionError("the command did not end through sys.exit")

    def command(self):
        to_img.comtypes = FakeComtypes(self.png)
        to_img.fileIO = PickingFileIO(self.real_file_io, [(self.deck, "deck.pptx")])
        try:
            assert self.invoke(["-c", "config_good.yaml"]) == 0, self.sink.getvalue()
            assert self.invoke(["-c", "missing.yaml"]) == 1, self.sink.getvalue()
            assert self.invoke(["--generate-config"]) == 0, self.sink.getvalue()
            os.remove("config_to_img_template.yaml")
            assert self.invoke(["--bogus"]) == 2, self.sink.getvalue()
            to_img.fileIO = PickingFileIO(self.real_file_io, [])
            assert self.invoke([]) == 1, self.sink.getvalue()
        finally:
            to_img.fileIO = self.real_file_io

    def command_clirunner(self):
        """The same through click's CliRunner, next to a pure-Python click
        command run the same way: what the runner itself keeps per call
        shows in both."""
        to_img.fileIO = PickingFileIO(self.real_file_io, [])
        try:
            result = self.runner.invoke(to_img.cmd_to_img, [])
            assert result.exit_code == 1 and "❌ Error" in result.output, result.output
            result = self.runner.invoke(to_img.cmd_to_img, ["-c", "missing.yaml"])
            assert result.exit_code == 1, result.output
        finally:
            to_img.fileIO = self.real_file_io

    def baseline_clirunner(self):
        self.runner.invoke(plain_command, [])
        self.runner.invoke(plain_command, ["-c", "missing.yaml"])

    # -- deliberate leaks, for --self-test --------------------------------

    _kept: list = []

    def selftest_python_leak(self):
        self._kept.append({"leaked": [1, 2, 3]})

    def selftest_reference_leak(self):
        # One reference too many on a fresh object, as a missing Py_DECREF
        # in C would leave it.
        ctypes.pythonapi.Py_IncRef(ctypes.py_object(["leaked"]))


def settle():
    """Empties the interpreter's caches that fill and drain on their own (the
    attribute lookup cache holds attribute names, for one) and collects."""
    sys._clear_type_cache()
    re.purge()
    linecache.clearcache()
    # Nested tuples (tracemalloc's traces among them) leave the collector's
    # view one level per collection.
    for _ in range(3):
        gc.collect()


def measure(func, iterations):
    settle()
    snapshot0 = tracemalloc.take_snapshot()
    settle()
    blocks0 = sys.getallocatedblocks()
    objects0 = len(gc.get_objects())
    for _ in range(iterations):
        func()
    settle()
    blocks1 = sys.getallocatedblocks()
    objects1 = len(gc.get_objects())
    snapshot1 = tracemalloc.take_snapshot()
    ignore = [tracemalloc.Filter(False, tracemalloc.__file__)]
    diff = snapshot1.filter_traces(ignore).compare_to(snapshot0.filter_traces(ignore), "lineno")
    grown = sum(stat.size_diff for stat in diff)
    top = max(diff, key=lambda stat: stat.size_diff, default=None)
    where = ""
    if top is not None and top.size_diff > 0:
        frame = top.traceback[0]
        where = f"{os.path.basename(frame.filename)}:{frame.lineno} +{top.size_diff}B"
    return (blocks1 - blocks0) / iterations, (objects1 - objects0) / iterations, grown / iterations, where


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--iterations", type=int, default=100, help="calls per round (default 100)")
    parser.add_argument("--rounds", type=int, default=3, help="measured rounds (default 3)")
    parser.add_argument("--warmup", type=int, default=20, help="calls before measuring (default 20)")
    parser.add_argument("--self-test", action="store_true", help="add deliberately leaking scenarios")
    parser.add_argument("-k", dest="only", help="run only scenarios whose name contains this text")
    return parser.parse_args()


def scenario_names(options):
    """The scenarios to run, in order: each baseline before the rows measured against it."""
    names = ["parse_good", "parse_bad", "preview", "construct", "argument_errors", "name_error", "crop", "targets",
             "export", "run", "command", "baseline_clirunner", "command_clirunner"]
    if options.self_test:
        names += ["selftest_python_leak", "selftest_reference_leak"]
    if options.only:
        names = [n for n in names if options.only in n]
    return names


def run_scenario(scenarios, name, options, measured, real):
    """Measure one scenario and print its row; whether it failed (broke or leaked)."""
    func = getattr(scenarios, name)
    started = time.perf_counter()
    try:
        for _ in range(options.warmup):
            func()
        rounds = [measure(func, options.iterations) for _ in range(options.rounds)]
    except Exception as exc:  # a scenario that breaks is a finding too
        print(f"{name:<24}{'':>46}  ERROR    {type(exc).__name__}: {exc}")
        return True
    finally:
        to_img.comtypes, to_img.fileIO = real["comtypes"], real["fileIO"]
    elapsed = time.perf_counter() - started
    measured[name] = rounds
    if name.startswith("baseline_"):
        worst = [max(r[i] for r in rounds) for i in range(3)]
        print(f"{name:<24}{worst[0]:>12.2f}{worst[1]:>13.2f}{worst[2]:>12.1f}{elapsed:>9.1f}  "
              f"baseline {rounds[-1][3]}")
        return False
    base = measured.get(BASELINES.get(name, ""))
    if base is not None:
        # Only what the module adds beyond the runner's own growth.
        rounds = [tuple(a - b for a, b in zip(r[:3], b_r[:3])) + (r[3],)
                  for r, b_r in zip(rounds, base)]
    leaking = [
        label
        for label, index, limit in (("blocks", 0, BLOCKS_PER_CALL), ("objects", 1, OBJECTS_PER_CALL),
                                    ("bytes", 2, BYTES_PER_CALL))
        if all(r[index] > limit for r in rounds)
    ]
    worst = [max(r[i] for r in rounds) for i in range(3)]
    verdict = "LEAK" if leaking else "ok"
    less_baseline = " (less baseline)" if base is not None else ""
    which = "  [" + ", ".join(leaking) + "]" if leaking else ""
    print(f"{name:<24}{worst[0]:>12.2f}{worst[1]:>13.2f}{worst[2]:>12.1f}{elapsed:>9.1f}  "
          f"{verdict:<7}  {rounds[-1][3]}{less_baseline}{which}")
    return bool(leaking)


def run_all(names, options):
    """Run the scenarios in a scratch folder with the module's log silenced; the names that failed."""
    real = {name: getattr(to_img, name) for name in ("log", "comtypes", "fileIO")}
    to_img.log = SilentLog()
    failures = []
    measured = {}
    tracemalloc.start(1)
    with tempfile.TemporaryDirectory(prefix="zandrel-refleak-") as tmp:
        work = Path(tmp)
        old_cwd = os.getcwd()
        os.chdir(work)
        try:
            scenarios = Scenarios(work)
            header = f"{'callable / path':<24}{'blocks/call':>12}{'objects/call':>13}{'bytes/call':>12}" \
                     f"{'seconds':>9}  verdict  (largest growth, last round)"
            print(header)
            print("-" * len(header))
            failures = [name for name in names if run_scenario(scenarios, name, options, measured, real)]
        finally:
            os.chdir(old_cwd)
            for key, value in real.items():
                setattr(to_img, key, value)
    tracemalloc.stop()
    return failures


def main():
    options = parse_options()
    if sys.getallocatedblocks() == 0:
        sys.exit("refleak: the interpreter's allocator does not count blocks (unset PYTHONMALLOC)")
    names = scenario_names(options)
    failures = run_all(names, options)
    print(f"\nfigures: the largest per-call growth over {options.rounds} rounds of {options.iterations} calls "
          f"after {options.warmup} warm-up calls (a row with a baseline: less the baseline's growth in the same "
          f"round); LEAK = growth above {BLOCKS_PER_CALL} blocks, "
          f"{OBJECTS_PER_CALL} objects or {BYTES_PER_CALL} bytes per call in every round.")
    expected = {n for n in names if n.startswith("selftest_")}
    unexpected = [n for n in failures if n not in expected]
    missed = sorted(expected - set(failures))
    if missed:
        print(f"refleak: the self-test leaks were not caught: {', '.join(missed)}")
        return 1
    if unexpected:
        print(f"refleak: {', '.join(unexpected)}")
        return 1
    print("refleak: clean" + (" (self-test leaks caught)" if expected else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
