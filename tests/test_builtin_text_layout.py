"""The built-in renderer lays text out as the format says: shrink-to-fit, line breaks, indents,
capitals, baselines and bullets."""

import sys

import pytest

if sys.platform == "win32":
    pytest.skip("the PowerPoint stand-in exists off Windows only", allow_module_level=True)

from lxml import etree  # noqa: E402
from pptx.dml.color import RGBColor  # noqa: E402
from pptx.oxml.ns import qn  # noqa: E402
from pptx.util import Inches, Pt  # noqa: E402
from test_builtin_renderer import new_deck, render  # noqa: E402

from decks import colour_bbox  # noqa: E402

INK = (0, 0, 0)


def text_box(slide, lines, size=20, box=(1, 1, 8, 5)):
    """A text box (inches) holding one paragraph per line, in black at ``size`` points."""
    shape = slide.shapes.add_textbox(*(Inches(v) for v in box))
    frame = shape.text_frame
    frame.word_wrap = True
    for index, text in enumerate(lines):
        paragraph = frame.paragraphs[0] if index == 0 else frame.add_paragraph()
        run = paragraph.add_run()
        run.text = text
        run.font.size = Pt(size)
        run.font.color.rgb = RGBColor(*INK)
    return shape


def ink_box(image, box=None):
    return colour_bbox(image.crop(box) if box else image, INK, 60)


@pytest.mark.parametrize("own_spacing", [None, "spcPct", "spcPts"])
def test_shrink_to_fit_reduces_every_paragraphs_line_spacing(tmp_path, own_spacing):
    heights = {}
    for reduction in (0, 20000):
        prs, slide = new_deck()
        shape = text_box(slide, ["M"] * 8)
        if own_spacing:
            for paragraph in shape.text_frame.paragraphs:
                ppr = paragraph._p.get_or_add_pPr()
                spacing = etree.SubElement(etree.SubElement(ppr, qn("a:lnSpc")), qn("a:" + own_spacing))
                spacing.set("val", "100000" if own_spacing == "spcPct" else "2400")
        body_pr = shape.text_frame._txBody.bodyPr
        for old in list(body_pr):
            body_pr.remove(old)  # a text box comes with "resize shape to fit text"
        etree.SubElement(body_pr, qn("a:normAutofit"), lnSpcReduction=str(reduction))
        top, bottom = ink_box(render(tmp_path, prs))[1::2]
        heights[reduction] = bottom - top
    # seven line steps make the span: 20 % off each of them
    assert heights[20000] < heights[0] * 0.87
