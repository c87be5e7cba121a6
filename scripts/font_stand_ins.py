#!/usr/bin/env python3
"""Which free family, at which size, draws an office font closest to PowerPoint.

    python scripts/font_stand_ins.py FOLDER --family "Segoe UI" [--family ...]
                                     [--free "Liberation Sans" ...] [--size 0.95 ...] [--width W]

FOLDER holds NAME.pptx + NAME.pdf pairs, the PDF exported by PowerPoint (as for
fidelity.py). For each office family named, the slides that use it (in their
own text, or through their theme's fonts) are drawn by the built-in renderer
with each free family at each size factor in its place, and compared with
PowerPoint's pages in the measure fidelity.py uses (greyscale mean absolute
difference at W pixels, default 480). It prints one line per stand-in, best
first, and the table's current choice is marked with "*".
"""

import argparse
import logging
import re
import zipfile
from pathlib import Path

import fidelity  # noqa: E402  (picks the project's venv and the checkout's stand-in)
from pptx import Presentation  # noqa: E402

from pptstandin.builtin import BuiltinRenderer  # noqa: E402
from pptstandin.builtin.text import body as text  # noqa: E402
from pptstandin.deck import fonts as font_families  # noqa: E402
from pptstandin.libreoffice import raster  # noqa: E402

FREE = ("Carlito", "Liberation Sans", "DejaVu Sans", "DejaVu Sans Condensed", "Caladea", "Liberation Serif",
        "Liberation Mono", "WenQuanYi Micro Hei")
SIZES = (0.9, 0.95, 1.0, 1.05)


def theme_fonts(package):
    fonts = set()
    for name in package.namelist():
        if re.fullmatch(r"ppt/theme/theme\d+\.xml", name):
            xml = package.read(name).decode("utf-8", "replace")
            fonts.update(re.findall(r"<a:(?:major|minor)Font><a:latin typeface=\"([^\"]*)\"", xml))
    return fonts


def slides_using(path, family):
    """Numbers of the slides of a deck whose text is (or may be) set in ``family``."""
    with zipfile.ZipFile(path) as package:
        everywhere = family in theme_fonts(package)
        prs = Presentation(str(path))
        found = []
        for number, slide in enumerate(prs.slides, 1):
            xml = package.read(str(slide.part.partname).lstrip("/")).decode("utf-8", "replace")
            if everywhere or f'typeface="{family}"' in xml:
                found.append(number)
    return found


def pairs_using(folder, family, width):
    """[(prs, {slide number: PowerPoint's page})] of the pairs in ``folder`` using ``family``."""
    found = []
    for path in sorted(folder.glob("*.pptx")):
        pdf_path = path.with_suffix(".pdf")
        if not pdf_path.is_file():
            continue
        numbers = slides_using(path, family)
        if not numbers:
            continue
        prs = Presentation(str(path))
        height = max(1, round(width * int(prs.slide_height) / int(prs.slide_width)))
        pages = dict(zip(fidelity.visible_slides(prs), range(10**6)))
        pdf = fidelity.open_pdf(pdf_path)
        try:
            shown = [n for n in numbers if n in pages and pages[n] < len(pdf)]
            wanted = {n: raster.rasterise(pdf, pages[n], width, height) for n in shown}
        finally:
            pdf.close()
        found.append((prs, wanted))
    return found


def distance_with(pairs, family, free, size, width):
    """Mean distance to PowerPoint of the slides using ``family`` drawn with ``free`` at ``size``."""
    font_families.CLOSER_FAMILIES_LOWER[family.lower()] = free
    font_families._SIZE_FACTORS[family.lower()] = size
    text._font_file.cache_clear()
    text.font.cache_clear()
    figures = []
    for prs, pages in pairs:
        renderer = BuiltinRenderer(prs)
        try:
            for number, page in pages.items():
                figures.append(fidelity.page_distance(page, renderer.render(number, page.width, page.height)))
        finally:
            renderer.close()
    return sum(figures) / len(figures), len(figures)


def measure_family(folder, family, frees, sizes, width):
    pairs = pairs_using(folder, family, width)
    if not pairs:
        print(f"{family}: no slide of the pairs uses it")
        return
    current = font_families.stand_in_for(family)
    results = []
    for free in frees:
        for size in sizes:
            figure, count = distance_with(pairs, family, free, size, width)
            results.append((figure, free, size, count))
    results.sort()
    print(f"{family} ({results[0][3]} slides in {len(pairs)} decks):")
    for figure, free, size, _ in results:
        mark = "*" if current is not None and (current.family, current.size) == (free, size) else " "
        print(f"  {mark} {free:24s} x{size:<5g} {figure:7.3f}")
    if current is None:
        font_families.CLOSER_FAMILIES_LOWER.pop(family.lower(), None)
    else:
        font_families.CLOSER_FAMILIES_LOWER[family.lower()] = current.family
        font_families._SIZE_FACTORS[family.lower()] = current.size


def main(argv=None):
    parser = argparse.ArgumentParser(description="Measure free stand-ins for office fonts against PowerPoint's PDFs.")
    parser.add_argument("folder", type=Path, help="a folder of NAME.pptx + NAME.pdf pairs")
    parser.add_argument("--family", action="append", required=True, help="an office family to measure (repeat)")
    parser.add_argument("--free", action="append", help="a free family to try (repeat; default: the project's fonts)")
    parser.add_argument("--size", action="append", type=float, help="a size factor to try (repeat)")
    parser.add_argument("--width", type=int, default=480, help="rendering width in pixels (default 480)")
    args = parser.parse_args(argv)
    if not args.folder.is_dir():
        parser.error(f"no such folder: {args.folder}")
    logging.getLogger("hollex.pptstandin").setLevel(logging.ERROR)
    for family in args.family:
        measure_family(args.folder, family, args.free or FREE, args.size or SIZES, args.width)
    return 0


if __name__ == "__main__":
    fidelity.run(main)
