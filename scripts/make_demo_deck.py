"""Writes a small demo deck: slides with a picture, coloured shapes and text
boxes, some of them marked with the default keyword "crop_region"."""
from __future__ import annotations

import io
import sys
from pathlib import Path

from PIL import Image, ImageDraw
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Emu, Pt

KEYWORD = "crop_region"


def _picture() -> io.BytesIO:
    img = Image.new("RGB", (640, 400), (30, 60, 120))
    draw = ImageDraw.Draw(img)
    for i in range(0, 640, 40):
        draw.line([(i, 0), (640 - i, 400)], fill=(250, 200, 60), width=6)
    draw.ellipse([220, 100, 420, 300], fill=(240, 90, 70))
    buf = io.BytesIO()
    img.save(buf, format="PNG")
    buf.seek(0)
    return buf


def _shape(slide, kind, box, fill, text, size=24):
    shape = slide.shapes.add_shape(kind, *(Emu(v) for v in box))
    shape.fill.solid()
    shape.fill.fore_color.rgb = RGBColor(*fill)
    shape.line.color.rgb = RGBColor(40, 40, 40)
    shape.text_frame.text = text
    font = shape.text_frame.paragraphs[0].runs[0].font
    font.size = Pt(size)
    font.color.rgb = RGBColor(20, 20, 20)
    return shape


def build(path: Path) -> Path:
    prs = Presentation()
    prs.slide_width, prs.slide_height = Emu(12192000), Emu(6858000)  # 16:9
    blank = prs.slide_layouts[6]
    emu = 12192000 // 16  # one sixteenth of the width

    # Slide 1: a picture and a marked callout beside it.
    s1 = prs.slides.add_slide(blank)
    title = s1.shapes.add_textbox(Emu(emu), Emu(emu // 2), Emu(14 * emu), Emu(emu))
    title.text_frame.text = "zandrel to-img demo"
    title.text_frame.paragraphs[0].runs[0].font.size = Pt(36)
    s1.shapes.add_picture(_picture(), Emu(emu), Emu(2 * emu), Emu(7 * emu), Emu(4 * emu + emu // 2))
    _shape(s1, MSO_SHAPE.ROUNDED_RECTANGLE, (9 * emu, 2 * emu, 6 * emu, 2 * emu), (255, 230, 150),
           f"Cut me out ({KEYWORD})")

    # Slide 2: two marked shapes and one that is not.
    s2 = prs.slides.add_slide(blank)
    _shape(s2, MSO_SHAPE.RECTANGLE, (emu, emu, 6 * emu, 3 * emu), (180, 220, 255), f"{KEYWORD}: first box")
    _shape(s2, MSO_SHAPE.OVAL, (9 * emu, emu, 5 * emu, 3 * emu), (200, 255, 200), f"{KEYWORD}: an ellipse")
    _shape(s2, MSO_SHAPE.RECTANGLE, (emu, 5 * emu, 14 * emu, 2 * emu), (230, 230, 230), "Not marked: stays put")

    # Slide 3: nothing marked; the run reports it and goes on.
    s3 = prs.slides.add_slide(blank)
    box = s3.shapes.add_textbox(Emu(emu), Emu(emu), Emu(14 * emu), Emu(2 * emu))
    box.text_frame.text = "No keyword on this slide."

    prs.save(path)
    return path


if __name__ == "__main__":
    target = Path(sys.argv[1] if len(sys.argv) > 1 else "demo.pptx")
    target.parent.mkdir(parents=True, exist_ok=True)
    print(build(target))
