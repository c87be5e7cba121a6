#!/usr/bin/env python3
"""How close the stand-in renderers come to PowerPoint, for a folder of decks.

    python scripts/fidelity.py FOLDER|DECK.pptx [--width W] [--renderer NAME ...]
                               [--worst N] [--cache DIR | --no-cache] [--out DIR]

Three yardsticks, per deck and as means over decks:

- PowerPoint's PDF: a deck NAME.pptx with a NAME.pdf beside it, the PDF that
  PowerPoint exported from that deck, is compared page by page: page k is the
  k-th visible slide (hidden slides are not in the PDF). Each slide is drawn at
  W pixels wide, the page rasterised to the same size, and the figure is the
  mean absolute difference in greyscale (0..255), averaged over the deck's
  slides. The N slides farthest from PowerPoint are listed after the table.
- thumbnail: a deck saved by PowerPoint holds PowerPoint's own picture of slide 1
  (docProps/thumbnail.jpeg). Each renderer's slide 1 is reduced to that picture's
  size and compared with it, in the same measure. A white page's figure is
  printed beside them as a reference. Decks without a readable thumbnail are
  named and left out of these means.
- built-in versus LibreOffice: the same figure as compare_renderers.py, over
  every slide of the deck (mean of the slides).

The renderers are those ZANDREL_RENDERER names (default: builtin and
libreoffice; "auto" is measured as the stand-in resolves it). LibreOffice's
pictures do not change while the built-in renderer is worked on, so they are
kept in a cache folder keyed by the deck's contents, the stand-ins for missing
fonts and the width (default
$XDG_CACHE_HOME/zandrel-fidelity, or ~/.cache/zandrel-fidelity). Slides are
drawn at W pixels wide (default 480). The exit status is 1 when any deck could
not be measured. With --out, every slide compared with a PDF page is written
there as DECK-slideN.png: the renderers' pictures side by side, PowerPoint's
page last.
"""

import argparse
import contextlib
import hashlib
import io
import logging
import os
import posixpath
import zipfile
from dataclasses import dataclass, field
from pathlib import Path
from xml.etree import ElementTree

from compare_renderers import (  # noqa: E402  (also picks the project's venv)
    checked_decks,
    difference,
    run,
    save_atomically,
    soffice_missing,
)
from PIL import Image, ImageChops, ImageDraw, ImageStat  # noqa: E402
from pptx import Presentation  # noqa: E402

from pptstandin import renderers  # noqa: E402
from pptstandin.deck import fonts as font_families  # noqa: E402
from pptstandin.deck.links import read_links  # noqa: E402
from pptstandin.deck.source import DeckSource  # noqa: E402
from pptstandin.libreoffice import raster  # noqa: E402
from pptstandin.settings import RENDERER_ENV, Settings  # noqa: E402

THUMBNAIL_TYPE = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"
RELS_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
#: Renderers whose pictures are kept between runs.
CACHED = frozenset({"libreoffice"})
#: A slide this far from PowerPoint's page (or more) is counted as far.
FAR = 15.0
SHORT = {"builtin": "built-in", "libreoffice": "LO"}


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


def page_distance(page, rendering):
    """Mean absolute greyscale difference of two pictures of one size."""
    return ImageStat.Stat(ImageChops.difference(page.convert("L"), rendering.convert("L"))).mean[0]


def default_cache():
    base = os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache"
    return Path(base) / "zandrel-fidelity"


class CachedRenderer:
    """A renderer opened only when a slide is not in the cache folder yet."""

    def __init__(self, opener, folder):
        self._opener = opener
        self._renderer = None
        self._folder = folder

    def render(self, number, width, height):
        target = self._folder / f"{width}x{height}-{number}.png"
        if target.is_file():
            with Image.open(target) as image:
                return image.convert("RGB")
        if self._renderer is None:
            self._renderer = self._opener()
        image = self._renderer.render(number, width, height).convert("RGB")
        self._folder.mkdir(parents=True, exist_ok=True)
        temp = target.with_suffix(f".{os.getpid()}.tmp")
        image.save(temp, format="PNG")
        os.replace(temp, target)
        return image

    def close(self):
        if self._renderer is not None:
            self._renderer.close()


def kind_named(name):
    """The renderer kind the stand-in takes for ``ZANDREL_RENDERER=name``."""
    saved = os.environ.get(RENDERER_ENV)
    os.environ[RENDERER_ENV] = name
    try:
        return renderers.choose_renderer()
    finally:
        if saved is None:
            os.environ.pop(RENDERER_ENV, None)
        else:
            os.environ[RENDERER_ENV] = saved


@contextlib.contextmanager
def opened_renderers(path, prs, names, cache):
    """{name: renderer} for the deck at ``path``; all closed on leaving."""
    settings = Settings.read()
    size = (int(prs.slide_width), int(prs.slide_height))
    source = DeckSource(path, prs, len(prs.slides), size, read_links(path, settings.links), settings)
    # LibreOffice is given the stand-ins for missing fonts: a change of the table is a new picture
    stand_ins = repr(sorted(font_families.missing_office_families().items())).encode()
    digest = hashlib.sha256(path.read_bytes() + stand_ins).hexdigest()[:24] if cache else ""
    opened = {}
    try:
        for name in names:
            kind = kind_named(name)
            if cache is not None and name in CACHED:
                opened[name] = CachedRenderer(lambda kind=kind: kind.open(source), cache / name / digest)
            else:
                opened[name] = kind.open(source)
        yield opened
    finally:
        for renderer in opened.values():
            renderer.close()


def visible_slides(prs):
    """Numbers (from 1) of the slides a PDF export shows: those not hidden."""
    return [n for n, slide in enumerate(prs.slides, 1) if slide._element.get("show") not in ("0", "false")]


@dataclass
class DeckFigures:
    """What was measured on one deck."""

    slides: int
    between: float | None = None  # built-in vs LibreOffice over every slide
    thumb: dict | None = None  # renderer -> distance of slide 1 to the thumbnail ("white" too)
    note: str | None = None
    pdf: dict = field(default_factory=dict)  # renderer -> [distance of each visible slide]
    pdf_white: list = field(default_factory=list)
    pdf_slides: list = field(default_factory=list)  # slide numbers the pages stand for
    pdf_note: str | None = None


def open_pdf(path):
    import pypdfium2 as pdfium

    return pdfium.PdfDocument(str(path))


def sheet(pictures):
    """(label, image) pairs side by side on one grey sheet, each labelled above."""
    label, gap = 18, 8
    first = pictures[0][1]
    width = sum(image.width for _, image in pictures) + gap * (len(pictures) - 1)
    page = Image.new("RGB", (width, first.height + label), (128, 128, 128))
    draw = ImageDraw.Draw(page)
    left = 0
    for name, image in pictures:
        draw.text((left + 4, 3), name, fill=(255, 255, 255))
        page.paste(image.convert("RGB"), (left, label))
        left += image.width + gap
    return page


def measure(path, width, names, cache, out=None):
    """The DeckFigures of one deck."""
    prs = Presentation(str(path))
    count = len(prs.slides)
    figures = DeckFigures(count)
    if count == 0:
        figures.note = "no slides"
        return figures
    height = max(1, round(width * int(prs.slide_height) / int(prs.slide_width)))
    thumbnail, figures.note = thumbnail_of(path)
    pdf_path = path.with_suffix(".pdf")
    pdf = open_pdf(pdf_path) if pdf_path.is_file() else None
    pages = {}
    if pdf is not None:
        visible = visible_slides(prs)
        if len(pdf) != len(visible):
            figures.pdf_note = f"{len(pdf)} pages for {len(visible)} visible slides"
        pages = dict(zip(visible, range(len(pdf))))
        figures.pdf = {name: [] for name in names}
    between = []
    try:
        with opened_renderers(path, prs, names, cache) as opened:
            for number in range(1, count + 1):
                drawn = {name: renderer.render(number, width, height) for name, renderer in opened.items()}
                if "builtin" in drawn and "libreoffice" in drawn:
                    between.append(difference(drawn["builtin"], drawn["libreoffice"]))
                if number == 1 and thumbnail is not None:
                    figures.thumb = {name: distance_to(thumbnail, image) for name, image in drawn.items()}
                    figures.thumb["white"] = distance_to(thumbnail, Image.new("L", thumbnail.size, 255))
                if number in pages:
                    page = raster.rasterise(pdf, pages[number], width, height)
                    figures.pdf_slides.append(number)
                    figures.pdf_white.append(page_distance(page, Image.new("L", page.size, 255)))
                    for name, image in drawn.items():
                        figures.pdf[name].append(page_distance(page, image))
                    if out is not None:
                        pictures = [*((short(n), image) for n, image in drawn.items()), ("PowerPoint", page)]
                        save_atomically(sheet(pictures), out / f"{path.stem}-slide{number}.png")
    finally:
        if pdf is not None:
            pdf.close()
    figures.between = sum(between) / len(between) if between else None
    return figures


def mean(values):
    return sum(values) / len(values) if values else float("nan")


def short(name):
    return SHORT.get(name, name)


def clipped(name, size=48):
    return name if len(name) <= size else name[: size - 3] + "..."


def print_thumbnail_table(results, names):
    print("thumbnail (slide 1) and built-in vs LibreOffice (every slide)")
    print(f"{'deck':48s} {'slides':>6s} {'bi~LO':>7s}   thumbnail: "
          + " ".join(f"{short(n):>8s}" for n in [*names, "white"]))
    pair, thumbs, without = [], [], []
    for path, figures in results:
        name = clipped(path.name)
        if isinstance(figures, str):
            print(f"{name:48s} error: {figures}")
            continue
        if figures.between is None and figures.thumb is None:
            print(f"{name:48s} {figures.slides:6d}   ({figures.note}: left out)")
            continue
        between = f"{figures.between:7.2f}" if figures.between is not None else f"{'-':>7s}"
        if figures.between is not None:
            pair.append(figures.between)
        if figures.thumb is None:
            without.append(path.name)
            print(f"{name:48s} {figures.slides:6d} {between}   ({figures.note})")
            continue
        thumbs.append(figures.thumb)
        print(f"{name:48s} {figures.slides:6d} {between}              "
              + " ".join(f"{figures.thumb[n]:8.2f}" for n in [*names, "white"]))
    print()
    if pair:
        print(f"built-in vs LibreOffice, mean over {len(pair)} decks: {mean(pair):.2f}")
    if thumbs:
        means = ", ".join(f"{short(n)} {mean([t[n] for t in thumbs]):.2f}" for n in [*names, "white"])
        line = f"slide 1 vs thumbnail, mean over {len(thumbs)} decks: {means}"
        if "builtin" in names and "libreoffice" in names:
            closer = sum(1 for t in thumbs if t["builtin"] < t["libreoffice"])
            line += f"; built-in closer in {closer}, LibreOffice in {len(thumbs) - closer}"
        print(line)
    if without:
        print(f"without a thumbnail ({len(without)}): {', '.join(without)}")


def print_pdf_table(results, names, worst):
    pairs = [(path, f) for path, f in results if not isinstance(f, str) and f.pdf]
    if not pairs:
        return
    print("PowerPoint's PDF (every visible slide)")
    print(f"{'deck':48s} {'slides':>6s} " + " ".join(f"{short(n):>8s}" for n in [*names, "white"]))
    for path, figures in pairs:
        cells = " ".join(f"{mean(figures.pdf[n]):8.2f}" for n in names)
        note = f"  ({figures.pdf_note})" if figures.pdf_note else ""
        print(f"{clipped(path.name):48s} {len(figures.pdf_slides):6d} {cells} {mean(figures.pdf_white):8.2f}{note}")
    print()
    for name in names:
        per_deck = [mean(f.pdf[name]) for _, f in pairs]
        far = sum(1 for _, f in pairs for d in f.pdf[name] if d >= FAR)
        total = sum(len(f.pdf[name]) for _, f in pairs)
        print(f"{short(name):>8s}: mean over {len(pairs)} decks {mean(per_deck):.2f};"
              f" {far} of {total} slides {FAR:g} or more away")
    if "builtin" in names and "libreoffice" in names:
        closer = sum(1 for _, f in pairs if mean(f.pdf["builtin"]) < mean(f.pdf["libreoffice"]))
        print(f"built-in closer to PowerPoint in {closer} of {len(pairs)} decks")
    if worst:
        print_worst(pairs, names, worst)


def print_worst(pairs, names, worst):
    ranked = sorted(
        ((f.pdf[names[0]][i], path.name, number, [f.pdf[n][i] for n in names])
         for path, f in pairs for i, number in enumerate(f.pdf_slides)),
        reverse=True,
    )[:worst]
    print(f"\nfarthest slides by {short(names[0])}: " + " ".join(short(n) for n in names))
    for _, deck, number, cells in ranked:
        print(f"  {clipped(deck, 56):56s} slide {number:3d} " + " ".join(f"{c:7.2f}" for c in cells))


def parse(argv):
    parser = argparse.ArgumentParser(
        description="Distances of the renderers to PowerPoint's PDFs and thumbnails, and to each other."
    )
    parser.add_argument("deck", type=Path, help="a folder of .pptx files (each with NAME.pdf beside it or not), or one")
    parser.add_argument("--width", type=int, default=480, help="rendering width in pixels (default 480)")
    parser.add_argument("--renderer", action="append", choices=renderers.renderer_names(),
                        help="a renderer to measure (repeat for several; default: builtin and libreoffice)")
    parser.add_argument("--worst", type=int, default=10, help="how many of the farthest slides to list (default 10)")
    parser.add_argument("--cache", type=Path, default=default_cache(),
                        help="folder keeping LibreOffice's pictures between runs")
    parser.add_argument("--no-cache", dest="cache", action="store_const", const=None, help="keep no pictures")
    parser.add_argument("--out", type=Path, help="folder for side-by-side PNGs of the slides compared with a PDF")
    args = parser.parse_args(argv)
    args.decks = checked_decks(parser, args)
    args.renderer = list(dict.fromkeys(args.renderer or ["builtin", "libreoffice"]))
    return args


def main(argv=None):
    args = parse(argv)
    if any(name != "builtin" for name in args.renderer) and soffice_missing():
        return 1

    if args.out is not None:
        args.out.mkdir(parents=True, exist_ok=True)
    logging.getLogger("hollex.pptstandin").setLevel(logging.ERROR)
    print("figures: mean absolute greyscale difference, 0 = identical, 255 = opposite")
    results = []
    for path in args.decks:
        try:
            results.append((path, measure(path.resolve(), args.width, args.renderer, args.cache, args.out)))
        except Exception as exc:  # one bad deck must not stop the run
            results.append((path, str(exc).splitlines()[0] if str(exc) else type(exc).__name__))
    print_pdf_table(results, args.renderer, args.worst)
    print()
    print_thumbnail_table(results, args.renderer)
    return 1 if any(isinstance(f, str) for _, f in results) else 0


if __name__ == "__main__":
    run(main)
