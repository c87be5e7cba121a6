"""Seconds per slide of the PowerPoint stand-in's renderers at 4800 px.

Usage: python bench/bench_render.py [REAL_DECK.pptx] [--width 4800] [--slides 5]

The real deck defaults to shp-picture.pptx of the PowerPoint-made decks named
by ZANDREL_TEST_DECKS (as for the tests).

Measures, on a generated deck and on a real one:
- the built-in renderer and the LibreOffice renderer, through
  comtypes.client.CreateObject("Powerpoint.Application") exactly as zandrel calls it
  (open, export every slide, close, quit);
- for comparison, LibreOffice by hand: `soffice --convert-to pdf` (fresh profile,
  as a user would run it) and then `pdftoppm` per slide (or pypdfium2's command
  line when poppler-utils is missing).
Prints a table; asserts nothing.
"""

import argparse
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Inches, Pt

import zandrel  # noqa: F401  (off Windows, lets `import comtypes` reach the PowerPoint stand-in)

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from decks import corpus_folder  # noqa: E402

CORPUS = corpus_folder()
DEFAULT_REAL_DECK = CORPUS / "shp-picture.pptx" if CORPUS else None


def generated_deck(path, slides):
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
        run.text = f"第 {number} 頁 關鍵字 keyword " + "lorem ipsum dolor sit amet " * 8
        run.font.size = Pt(24)
    prs.save(path)
    return path


def through_standin(deck, renderer, width, out_dir):
    # Off Windows, the stand-in (served by the hook `import zandrel` installs).
    import comtypes.client

    os.environ["ZANDREL_RENDERER"] = renderer
    count = len(Presentation(str(deck)).slides)
    started = time.perf_counter()
    app = comtypes.client.CreateObject("Powerpoint.Application")
    app.Visible = 1
    opened = app.Presentations.Open(str(Path(deck).resolve()))
    try:
        for idx in range(1, count + 1):
            opened.Slides(idx).Export(str(out_dir / f"{renderer}_{idx}.png"), "PNG", ScaleWidth=width)
    finally:
        opened.Close()
        app.Quit()
    return (time.perf_counter() - started) / count, count


def by_hand(deck, width, out_dir):
    """soffice --convert-to pdf with a fresh profile, then one rasteriser call per slide."""
    prs = Presentation(str(deck))
    count = len(prs.slides)
    height = round(width * prs.slide_height / prs.slide_width)
    with tempfile.TemporaryDirectory(prefix="bench-lo-") as tmp:
        profile = Path(tmp) / "profile"
        started = time.perf_counter()
        subprocess.run(
            ["soffice", "--headless", f"-env:UserInstallation={profile.as_uri()}",
             "--convert-to", "pdf", "--outdir", tmp, str(deck)],
            check=True, capture_output=True, timeout=300,
        )
        pdf = Path(tmp) / (Path(deck).stem + ".pdf")
        pdftoppm = shutil.which("pdftoppm")
        for idx in range(1, count + 1):
            if pdftoppm:
                cmd = [pdftoppm, "-png", "-scale-to-x", str(width), "-scale-to-y", str(height),
                       "-f", str(idx), "-l", str(idx), "-singlefile", str(pdf), str(out_dir / f"hand_{idx}")]
            else:
                cmd = [sys.executable, "-m", "pypdfium2", "render", str(pdf), "-o", str(out_dir),
                       "--pages", str(idx), "--scale", str(width / (prs.slide_width / 12700)),
                       "--prefix", f"hand_{idx}_"]
            subprocess.run(cmd, check=True, capture_output=True, timeout=300)
        return (time.perf_counter() - started) / count, "pdftoppm" if pdftoppm else "pypdfium2 CLI"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("real_deck", nargs="?", type=Path, default=DEFAULT_REAL_DECK)
    parser.add_argument("--width", type=int, default=4800)
    parser.add_argument("--slides", type=int, default=5)
    args = parser.parse_args()

    has_soffice = shutil.which("soffice") is not None
    rows = []
    with tempfile.TemporaryDirectory(prefix="bench-render-") as tmp:
        tmp = Path(tmp)
        decks = [("generated", generated_deck(tmp / "generated.pptx", args.slides))]
        if args.real_deck is None:
            print("(no real deck: pass one, or set ZANDREL_TEST_DECKS; skipped)")
        elif args.real_deck.exists():
            decks.append((args.real_deck.name, args.real_deck))
        else:
            print(f"(real deck {args.real_deck} not found; skipped)")
        for label, deck in decks:
            out = tmp / f"out-{label}"
            out.mkdir()
            per_slide, count = through_standin(deck, "builtin", args.width, out)
            rows.append((label, count, "stand-in, built-in", per_slide))
            if has_soffice:
                # The first run of a process also measures the LibreOffice version once.
                per_slide, count = through_standin(deck, "libreoffice", args.width, out)
                rows.append((label, count, "stand-in, LibreOffice", per_slide))
                per_slide, tool = by_hand(deck, args.width, out)
                rows.append((label, count, f"by hand: soffice + {tool}", per_slide))
    if not has_soffice:
        print("(soffice not on PATH: LibreOffice rows skipped)")

    print(f"\nSeconds per slide at {args.width} px wide")
    print(f"{'deck':<22} {'slides':>6}  {'path':<34} {'s/slide':>8}")
    for label, count, path, per_slide in rows:
        print(f"{label:<22} {count:>6}  {path:<34} {per_slide:>8.3f}")


if __name__ == "__main__":
    main()
