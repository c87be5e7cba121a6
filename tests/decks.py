"""Builds small real decks with python-pptx for the tests."""
from __future__ import annotations

import io
from dataclasses import dataclass, field
from pathlib import Path

import comtypes.client
from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Emu

# Decks made with PowerPoint, kept beside the project checkout.
SHARED_DECKS = Path(__file__).resolve().parents[2] / "shared" / "decks"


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
class DeckSpec:
    slides: list[list[Box]] = field(default_factory=list)
    width: int = 12192000  # 16:9, EMU
    height: int = 6858000


def png_bytes(size=(40, 30), color=(0, 128, 255)) -> bytes:
    buf = io.BytesIO()
    Image.new("RGB", size, color).save(buf, format="PNG")
    return buf.getvalue()


def build_deck(path: Path, spec: DeckSpec) -> Path:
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


def export_like_the_product(pptx_path, slide_indices, out_dir, scale_width=4800):
    """The exact automation sequence that ToImgApp.export_slides_to_high_res_png performs."""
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
