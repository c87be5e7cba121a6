"""Seconds per slide of the PowerPoint stand-in's LibreOffice export, before and after, beside doing it by hand.

Usage: python bench/bench_render.py [--deck DECK.pptx] [--slides 50] [--width 4800] [--rounds 2] [--builtin]

Three ways to get every slide of one deck as a PNG at the given width, run
alternately (A, B, C, A, B, C, ...) in one process so that they share the
machine's load:
- before: the stand-in as it exported until now: every page rasterised here,
  one after another, and the PNG written at Pillow's default compression;
- after: the stand-in as it is: PNG at a fast compression level, and pages
  shared with a helper process (it draws and encodes the next page while this
  one is drawn and written);
- by hand: `soffice --convert-to pdf` with a seeded profile, then
  `pdftoppm -png` over the whole PDF at the same size.
The stand-in runs are driven through comtypes.client.CreateObject exactly as
zandrel drives them (open, export every slide, close, quit). The deck is a
generated one (pictures, shapes, text) unless --deck names one. With
--builtin, the built-in renderer is timed once as well. Prints a table; asserts nothing.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable, Iterator
from pathlib import Path

from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Inches, Pt

import pptstandin.libreoffice.renderer as libreoffice
import pptstandin.png_encoding as png_encoding
import zandrel  # noqa: F401  (off Windows, lets `import comtypes` reach the PowerPoint stand-in)


def generated_deck(path: Path, slides: int) -> Path:
    prs = Presentation()
    prs.slide_width, prs.slide_height = Inches(13.333), Inches(7.5)
    photo = io.BytesIO()
    Image.radial_gradient("L").resize((512, 512)).convert("RGB").save(photo, "PNG")
    for number in range(1, slides + 1):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        for i, rgb in enumerate([(200, 30, 30), (30, 150, 30), (30, 30, 200)]):
            shape = slide.shapes.add_shape(
                MSO_SHAPE.ROUNDED_RECTANGLE if i % 2 else MSO_SHAPE.RECTANGLE,
                Inches(0.5 + 4 * i), Inches(0.5), Inches(3.5), Inches(2),
            )
            shape.fill.solid()
            shape.fill.fore_color.rgb = RGBColor(*rgb)
        photo.seek(0)
        slide.shapes.add_picture(photo, Inches(0.5), Inches(3), Inches(4), Inches(4))
        box = slide.shapes.add_textbox(Inches(5), Inches(3), Inches(7.5), Inches(4))
        box.text_frame.word_wrap = True
        run = box.text_frame.paragraphs[0].add_run()
        run.text = f"第 {number} 頁 關鍵字 crop_region " + "lorem ipsum dolor sit amet " * 8
        run.font.size = Pt(24)
    prs.save(path)
    return path


@contextlib.contextmanager
def todays_export() -> Iterator[None]:
    """The stand-in's export as it was: no helper process, PNG at Pillow's default level (6)."""
    saved = png_encoding.PNG_COMPRESS_LEVEL, libreoffice.usable_cores
    png_encoding.PNG_COMPRESS_LEVEL = 6
    libreoffice.usable_cores = lambda: 1
    try:
        yield
    finally:
        png_encoding.PNG_COMPRESS_LEVEL, libreoffice.usable_cores = saved


def through_standin(deck: Path, count: int, width: int, out_dir: Path) -> float:
    """Seconds to export every slide through the stand-in, as zandrel calls it."""
    started = time.perf_counter()
    import comtypes.client  # the stand-in, through the hook `import zandrel` put in place

    app = comtypes.client.CreateObject("Powerpoint.Application")
    app.Visible = 1
    opened = app.Presentations.Open(str(deck.resolve()))
    try:
        for idx in range(1, count + 1):
            opened.Slides(idx).Export(str(out_dir / f"temp_full_slide_{idx}.png"), "PNG", ScaleWidth=width)
    finally:
        opened.Close()
        app.Quit()
    return time.perf_counter() - started


def before(deck: Path, count: int, width: int, out_dir: Path) -> float:
    with todays_export():
        return through_standin(deck, count, width, out_dir)


def by_hand(deck: Path, count: int, width: int, out_dir: Path) -> float:
    """soffice with a seeded profile, then one pdftoppm over the whole PDF."""
    prs = Presentation(str(deck))
    height = round(width * prs.slide_height / prs.slide_width)
    soffice = libreoffice.find_soffice()
    assert soffice is not None
    with tempfile.TemporaryDirectory(prefix="bench-by-hand-") as tmp:
        profile = Path(tmp) / "profile"
        libreoffice.seed_profile(profile, libreoffice.soffice_version(soffice))
        started = time.perf_counter()
        subprocess.run(
            [soffice, "--headless", f"-env:UserInstallation={profile.as_uri()}",
             "--convert-to", "pdf", "--outdir", tmp, str(deck)],
            check=True, capture_output=True, timeout=600,
        )
        pdf = Path(tmp) / (deck.stem + ".pdf")
        subprocess.run(
            ["pdftoppm", "-png", "-scale-to-x", str(width), "-scale-to-y", str(height),
             str(pdf), str(out_dir / "hand")],
            check=True, capture_output=True, timeout=3600,
        )
        return time.perf_counter() - started


def cpu_seconds() -> float:
    """CPU time of this process and of its children that have ended (soffice, the helper, pdftoppm)."""
    t = os.times()
    return t.user + t.system + t.children_user + t.children_system


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deck", type=Path, help="a deck to export instead of the generated one")
    parser.add_argument("--slides", type=int, default=50, help="slides of the generated deck")
    parser.add_argument("--width", type=int, default=4800)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--builtin", action="store_true", help="time the built-in renderer once too")
    args = parser.parse_args()
    # A termination takes the Ctrl-C road, so the stand-in's soffice and temporary folders go with it.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))

    if libreoffice.find_soffice() is None:
        sys.exit("soffice is not on PATH: nothing to compare")
    ways: dict[str, Callable[[Path, int, int, Path], float]] = {
        "stand-in before (here, PNG level 6)": before,
        "stand-in after (helper, PNG level 1)": through_standin,
    }
    if shutil.which("pdftoppm"):
        ways["by hand: soffice + pdftoppm"] = by_hand
    else:
        print("(pdftoppm not on PATH: the by-hand row is skipped)")
    os.environ["ZANDREL_RENDERER"] = "libreoffice"
    times: dict[str, list[float]] = {name: [] for name in ways}
    cpu: dict[str, list[float]] = {name: [] for name in ways}

    with tempfile.TemporaryDirectory(prefix="bench-render-") as tmp:
        tmp_path = Path(tmp)
        deck = args.deck or generated_deck(tmp_path / "generated.pptx", args.slides)
        count = len(Presentation(str(deck)).slides)
        libreoffice.soffice_version(libreoffice.find_soffice() or "soffice")  # probed once, outside the timing
        print(f"{deck.name}: {count} slides at {args.width} px, {args.rounds} round(s), "
              f"{libreoffice.usable_cores()} core(s)")
        for round_number in range(1, args.rounds + 1):
            for name, way in ways.items():
                out = tmp_path / "out"
                out.mkdir()
                cpu_before = cpu_seconds()
                seconds = way(deck, count, args.width, out)
                cpu[name].append((cpu_seconds() - cpu_before) / count)
                shutil.rmtree(out)
                times[name].append(seconds / count)
                print(f"  round {round_number}: {name:<38} {seconds / count:6.3f} s/slide "
                      f"({cpu[name][-1]:.3f} CPU s/slide, load {os.getloadavg()[0]:.1f})", flush=True)
        if args.builtin:
            os.environ["ZANDREL_RENDERER"] = "builtin"
            out = tmp_path / "out"
            out.mkdir()
            times["stand-in, built-in renderer"] = [through_standin(deck, count, args.width, out) / count]

    print(f"\nSeconds per slide at {args.width} px (median over rounds; CPU: this process and its children)")
    base = statistics.median(times["stand-in before (here, PNG level 6)"])
    for name, values in times.items():
        median = statistics.median(values)
        cpu_text = f"   CPU {statistics.median(cpu[name]):6.3f}" if cpu.get(name) else ""
        print(f"  {name:<38} {median:6.3f}   {median / base:5.2f} x before{cpu_text}")


if __name__ == "__main__":
    main()
