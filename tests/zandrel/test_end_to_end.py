"""One whole conversion through LibreOffice: a PowerPoint-made deck, marked
with the keyword on two slides, converted by `zandrel to-img -c config.yaml`."""
from __future__ import annotations

import os
import shutil
import subprocess

import pytest
from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Emu

from tests.helpers.doubles import ZANDREL_SCRIPT as SCRIPT

pytestmark = pytest.mark.skipif(
    os.name == "nt" or shutil.which("soffice") is None, reason="needs LibreOffice (soffice) off Windows"
)

ORANGE = (240, 120, 20)
TEAL = (20, 140, 140)

CONFIG = """\
config:
  target_slides: "all"
  search_keyword: "crop_region"
  output_dir: "./out"
  scale_width: 1600
  padding: -20
"""


def mark(slide, prs, left, top, width, height, colour):
    """A filled rectangle whose keyword text is written in its own colour."""
    w, h = prs.slide_width, prs.slide_height
    shape = slide.shapes.add_shape(
        MSO_SHAPE.RECTANGLE, Emu(int(w * left)), Emu(int(h * top)), Emu(int(w * width)), Emu(int(h * height))
    )
    shape.fill.solid()
    shape.fill.fore_color.rgb = RGBColor(*colour)
    shape.line.fill.background()
    shape.shadow.inherit = False
    shape.text_frame.text = "crop_region"
    for run in shape.text_frame.paragraphs[0].runs:
        run.font.color.rgb = RGBColor(*colour)


def test_libreoffice_conversion_through_the_command(tmp_path, decks):
    deck = tmp_path / "slides.pptx"
    shutil.copyfile(decks / "sld-slides.pptx", deck)
    prs = Presentation(deck)
    assert len(prs.slides) == 3
    mark(prs.slides[0], prs, 0.55, 0.55, 0.30, 0.25, ORANGE)
    mark(prs.slides[2], prs, 0.10, 0.60, 0.25, 0.30, TEAL)
    prs.save(deck)
    (tmp_path / "config.yaml").write_text(CONFIG, encoding="utf-8")

    env = {k: v for k, v in os.environ.items() if k != "PYCLI_DEBUG"}
    env.update(ZANDREL_RENDERER="libreoffice", PYTHONIOENCODING="utf-8")
    assert SCRIPT, "the console script `zandrel` is not installed beside this interpreter"
    proc = subprocess.run(
        [SCRIPT, "to-img", "-c", "config.yaml"],
        cwd=tmp_path, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
        encoding="utf-8", timeout=300,
    )
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "✅ Done: ToImg executed successfully. Processed 2 target images.\n"
    # Slide 2 has no keyword: logged as failed, the run goes on.
    assert "❌ 處理第 2 頁時發生錯誤: 在投影片中找不到任何包含關鍵字 'crop_region' 的物件！" in proc.stderr

    gifs = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert gifs == ["img1_slide1.gif", "img2_slide3.gif"]
    for name, colour, ratio in (("img1_slide1.gif", ORANGE, (0.30, 0.25)), ("img2_slide3.gif", TEAL, (0.25, 0.30))):
        with Image.open(tmp_path / "out" / name) as gif:
            assert gif.format == "GIF"
            rgb = gif.convert("RGB")
            # The cut is the rectangle narrowed by 20 px on each side.
            assert abs(rgb.width - (1600 * ratio[0] - 40)) <= 3
            count, dominant = max(rgb.getcolors(rgb.width * rgb.height))
            assert count > 0.9 * rgb.width * rgb.height
            assert all(abs(a - b) <= 12 for a, b in zip(dominant, colour)), dominant

    preview = (tmp_path / "img_previous.md").read_text(encoding="utf-8")
    assert "![img1_slide1.gif](out/img1_slide1.gif)" in preview
    assert "![img2_slide3.gif](out/img2_slide3.gif)" in preview
    assert list(tmp_path.glob("temp_full_slide_*.png")) == []
