#!/usr/bin/env python3
"""How close both stand-in renderers come to PowerPoint, for a folder of decks.

    python scripts/fidelity.py FOLDER|DECK.pptx [--width W]

Two yardsticks, per deck and as means over decks:

- thumbnail: a deck saved by PowerPoint holds PowerPoint's own picture of slide 1
  (docProps/thumbnail.jpeg). Each renderer's slide 1 is reduced to that picture's
  size and compared with it: the mean absolute difference in greyscale (0..255).
  A white page's figure is printed beside them as a reference. Decks without a
  readable thumbnail are named and left out of these means.
- built-in versus LibreOffice: the same figure as compare_renderers.py, over
  every slide of the deck (mean of the slides).

The last lines give the means over decks and in how many decks each renderer's
slide 1 is the closer one to the thumbnail. Slides are rendered at W pixels wide
(default 480). The exit status is 1 when any deck could not be measured.
"""

import argparse
import io
import logging
import posixpath
import zipfile
from pathlib import Path
from xml.etree import ElementTree

from compare_renderers import (  # noqa: E402  (also picks the project's venv)
    checked_decks,
    difference,
    run,
    slide_pairs,
    soffice_missing,
)
from PIL import Image, ImageChops, ImageStat  # noqa: E402
from pptx import Presentation  # noqa: E402

THUMBNAIL_TYPE = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"
RELS_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def thumbnail_of(path):
    """PowerPoint's picture of slide 1 stored in the deck, or (None, reason)."""
    with zipfile.ZipFile(path) as package:
        names = set(package.namelist())
        target = None
        if "_rels/.rels" in names:
            root = ElementTree.fromstring(package.read("_rels/.rels"))
            for rel in root.iter(f"{RELS_NS}Relationship"):
                if rel.get("Type") == THUMBNAIL_TYPE:
                    target = posixpath.normpath(rel.get("Target", "").lstrip("/"))
        if target is None or target not in names:
            target = "docProps/thumbnail.jpeg" if "docProps/thumbnail.jpeg" in names else None
        if target is None:
            return None, "no thumbnail"
        try:
            image = Image.open(io.BytesIO(package.read(target)))
            image.load()
        except Exception:  # a WMF or damaged thumbnail cannot be compared
            return None, f"thumbnail {posixpath.basename(target)} not readable"
    return image.convert("L"), None


def distance_to(thumbnail, rendering):
    """Mean absolute greyscale difference of ``rendering`` reduced to the thumbnail's size."""
    small = rendering.convert("L").resize(thumbnail.size, Image.Resampling.BOX)
    return ImageStat.Stat(ImageChops.difference(small, thumbnail)).mean[0]


def measure(path, width):
    """(slides, built-in vs LibreOffice mean, thumbnail figures or None, note) of one deck."""
    prs = Presentation(str(path))
    count = len(prs.slides)
    if count == 0:
        return 0, None, None, "no slides"
    thumbnail, note = thumbnail_of(path)
    figures, thumb = [], None
    with slide_pairs(prs, path, width) as pairs:
        for number, mine, theirs in pairs:
            figures.append(difference(mine, theirs))
            if number == 1 and thumbnail is not None:
                white = Image.new("L", thumbnail.size, 255)
                thumb = (distance_to(thumbnail, mine), distance_to(thumbnail, theirs), distance_to(thumbnail, white))
    return count, sum(figures) / count, thumb, note


def mean(values):
    return sum(values) / len(values) if values else float("nan")


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Distances of both renderers to PowerPoint's thumbnails and to each other."
    )
    parser.add_argument("deck", type=Path, help="a folder of .pptx files, or one")
    parser.add_argument("--width", type=int, default=480, help="rendering width in pixels (default 480)")
    args = parser.parse_args(argv)
    decks = checked_decks(parser, args)
    if soffice_missing():
        return 1
    logging.getLogger("hollex.pptstandin.builtin").setLevel(logging.ERROR)
    print("figures: mean absolute greyscale difference, 0 = identical, 255 = opposite")
    print(f"{'deck':48s} {'slides':>6s} {'bi~LO':>7s}   thumbnail: {'built-in':>8s} {'LO':>6s} {'white':>6s}")
    failed = False
    pair, thumbs, without = [], [], []
    for path in decks:
        name = path.name if len(path.name) <= 48 else path.name[:45] + "..."
        try:
            count, figure, thumb, note = measure(path.resolve(), args.width)
        except Exception as exc:  # one bad deck must not stop the run
            print(f"{name:48s} error: {str(exc).splitlines()[0] if str(exc) else type(exc).__name__}")
            failed = True
            continue
        if figure is None:
            print(f"{name:48s} {count:6d}   ({note}: left out)")
            continue
        pair.append(figure)
        if thumb is None:
            without.append(path.name)
            print(f"{name:48s} {count:6d} {figure:7.2f}   ({note})")
        else:
            thumbs.append(thumb)
            print(f"{name:48s} {count:6d} {figure:7.2f}              {thumb[0]:8.2f} {thumb[1]:6.2f} {thumb[2]:6.2f}")
    print()
    print(f"built-in vs LibreOffice, mean over {len(pair)} decks: {mean(pair):.2f}")
    if thumbs:
        closer = sum(1 for t in thumbs if t[0] < t[1])
        print(
            f"slide 1 vs thumbnail, mean over {len(thumbs)} decks: built-in {mean([t[0] for t in thumbs]):.2f},"
            f" LibreOffice {mean([t[1] for t in thumbs]):.2f}, white page {mean([t[2] for t in thumbs]):.2f};"
            f" built-in closer in {closer}, LibreOffice in {len(thumbs) - closer}"
        )
    if without:
        print(f"without a thumbnail ({len(without)}): {', '.join(without)}")
    return 1 if failed else 0


if __name__ == "__main__":
    run(main)
