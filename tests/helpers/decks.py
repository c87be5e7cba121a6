"""Builds small real decks with python-pptx for the tests."""
from __future__ import annotations

import io
import os
from dataclasses import dataclass, field
from pathlib import Path

from PIL import Image, ImageChops
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Emu

# An optional corpus of decks made with PowerPoint itself: a folder named by
# this environment variable. Cases that need it skip when it is not set.
DECKS_SETTING = "ZANDREL_TEST_DECKS"
NO_DECKS = f"needs the PowerPoint-made decks: set {DECKS_SETTING} to their folder"


def corpus_folder() -> Path | None:
    """The folder of PowerPoint-made decks, or None when the setting is absent.

    The one place that reads the setting. A setting that names no folder is a
    mistake, not a reason to skip: it raises.
    """
    value = os.environ.get(DECKS_SETTING, "")
    if not value:
        return None
    folder = Path(value).expanduser().resolve()
    if not folder.is_dir():
        raise FileNotFoundError(f"{DECKS_SETTING}={value} is not a folder")
    return folder


# Decks from other projects, not made by PowerPoint: a folder named by this
# environment variable. Cases that need it skip when it is not set.
WILD_SETTING = "ZANDREL_WILD_DECKS"
NO_WILD_DECKS = f"needs decks from other projects: set {WILD_SETTING} to their folder"


def wild_folder() -> Path | None:
    """The folder of decks from other projects, or None when the setting is absent."""
    value = os.environ.get(WILD_SETTING, "")
    if not value:
        return None
    folder = Path(value).expanduser().resolve()
    if not folder.is_dir():
        raise FileNotFoundError(f"{WILD_SETTING}={value} is not a folder")
    return folder


def corpus_deck_names(pattern: str = "*.pptx") -> list:
    """Parameters for a case per corpus deck matching ``pattern``: the file
    names, or one skipped parameter naming the setting when it is absent."""
    import pytest

    folder = corpus_folder()
    if folder is None:
        return [pytest.param(None, marks=pytest.mark.skip(reason=NO_DECKS), id="no-corpus")]
    names = sorted(p.name for p in folder.glob(pattern))
    if not names:
        raise FileNotFoundError(f"{DECKS_SETTING}={folder} holds no {pattern}")
    return names


@dataclass
class Box:
    """A shape to place: kind is "text", "rect" or "picture"."""

    kind: str
    left: int
    top: int
    width: int
    height: int
    text: str = ""
    color: tuple[int, int, int] = (255, 0, 0)


@dataclass
class DeckLayout:
    """The slides of a deck (each a list of boxes) and its slide size in EMU."""

    slides: list[list[Box]] = field(default_factory=list)
    width: int = 12192000  # 16:9, EMU
    height: int = 6858000


def png_bytes(size=(40, 30), color=(0, 128, 255)) -> bytes:
    buf = io.BytesIO()
    Image.new("RGB", size, color).save(buf, format="PNG")
    return buf.getvalue()


def pdf_pages(path, colours, size_pt=(720, 540)):
    """A PDF with one page of ``size_pt`` per colour (Pillow at 72 dpi: one pixel per point)."""
    pages = [Image.new("RGB", size_pt, rgb) for rgb in colours]
    pages[0].save(path, "PDF", save_all=True, append_images=pages[1:], resolution=72)
    return path


def colour_bbox(image, rgb, tolerance=40, within=None):
    """Bounding box (left, top, right, bottom; right and bottom exclusive) of the
    pixels near ``rgb`` (in ``within``, a pixel box, when given), or None."""
    if within is not None:
        x0, y0 = int(within[0]), int(within[1])
        image = image.crop((x0, y0, int(within[2]), int(within[3])))
    bands = [
        band.point(lambda v, c=c: 255 if abs(v - c) <= tolerance else 0)
        for band, c in zip(image.convert("RGB").split(), rgb)
    ]
    mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    box = mask.getbbox()
    if box is None or within is None:
        return box
    return (box[0] + x0, box[1] + y0, box[2] + x0, box[3] + y0)


def build_deck(path: Path, spec: DeckLayout) -> Path:
    prs = Presentation()
    prs.slide_width = Emu(spec.width)
    prs.slide_height = Emu(spec.height)
    blank = prs.slide_layouts[6]
    for boxes in spec.slides:
        slide = prs.slides.add_slide(blank)
        for b in boxes:
            geometry = (Emu(b.left), Emu(b.top), Emu(b.width), Emu(b.height))
            if b.kind == "text":
                shape = slide.shapes.add_textbox(*geometry)
                shape.text_frame.text = b.text
            elif b.kind == "rect":
                shape = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, *geometry)
                shape.fill.solid()
                shape.fill.fore_color.rgb = RGBColor(*b.color)
                shape.line.fill.background()
                if b.text:
                    shape.text_frame.text = b.text
            elif b.kind == "picture":
                slide.shapes.add_picture(io.BytesIO(png_bytes(color=b.color)), *geometry)
            else:
                raise ValueError(b.kind)
    prs.save(path)
    return path


def coloured_deck(path, colours, hidden=()):
    """A deck of one slide per colour, each filled by a rectangle of that colour;
    the slides numbered in ``hidden`` are hidden."""
    prs = Presentation()
    for number, rgb in enumerate(colours, start=1):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        shape = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, 0, 0, prs.slide_width, prs.slide_height)
        shape.fill.solid()
        shape.fill.fore_color.rgb = RGBColor(*rgb)
        shape.line.fill.background()
        if number in hidden:
            slide._element.set("show", "0")
    prs.save(path)
    return path


def export_like_the_product(pptx_path, slide_indices, out_dir, scale_width=4800):
    """The exact automation sequence that ToImgApp.export_slides_to_high_res_png performs."""
    # Off Windows this is the stand-in, served by the hook `import zandrel` installs.
    import zandrel  # noqa: F401, I001
    import comtypes.client

    abs_pptx = str(Path(pptx_path).resolve())
    powerpoint = comtypes.client.CreateObject("Powerpoint.Application")
    powerpoint.Visible = 1
    deck = powerpoint.Presentations.Open(abs_pptx)
    paths = {}
    try:
        for idx in slide_indices:
            slide = deck.Slides(idx)
            abs_output = str((Path(out_dir) / f"temp_full_slide_{idx}.png").resolve())
            slide.Export(abs_output, "PNG", ScaleWidth=scale_width)
            paths[idx] = abs_output
    finally:
        deck.Close()
        powerpoint.Quit()
    return paths
