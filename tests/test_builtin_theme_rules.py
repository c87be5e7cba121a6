"""The built-in renderer resolves what a shape takes from its theme as the format says: colour maps
and their overrides, theme fill styles, and the precedence between a shape's own and inherited fills."""

import sys

import pytest

if sys.platform == "win32":
    pytest.skip("the PowerPoint stand-in exists off Windows only", allow_module_level=True)

from lxml import etree  # noqa: E402
from pptx.oxml.ns import qn  # noqa: E402
from pptx.util import Inches, Pt  # noqa: E402
from test_builtin_renderer import WHITE, near, new_deck, render  # noqa: E402

BLACK = (0, 0, 0)
_DARK_MAP = dict(bg1="dk1", tx1="lt1", bg2="dk2", tx2="lt2")
_LIGHT_MAP = dict(bg1="lt1", tx1="dk1", bg2="lt2", tx2="dk2")


def set_colour_map(owner_element, mapping):
    """Replace an owner's (layout's or slide's) p:clrMapOvr: a mapping, or None for the master's."""
    for old in owner_element.findall(qn("p:clrMapOvr")):
        owner_element.remove(old)
    ovr = etree.SubElement(owner_element, qn("p:clrMapOvr"))
    if mapping is None:
        etree.SubElement(ovr, qn("a:masterClrMapping"))
    else:
        full = dict(accent1="accent1", accent2="accent2", accent3="accent3", accent4="accent4",
                    accent5="accent5", accent6="accent6", hlink="hlink", folHlink="folHlink", **mapping)
        etree.SubElement(ovr, qn("a:overrideClrMapping"), **full)


def ink_in(image, box):
    """The set of colours in a pixel box."""
    return {colour for _, colour in image.crop(box).getcolors(1 << 20)}


@pytest.mark.parametrize("layout_map, slide_map, background, text", [
    (_DARK_MAP, None, BLACK, WHITE),          # the slide keeps what its layout maps
    (_DARK_MAP, _LIGHT_MAP, WHITE, BLACK),    # the slide's own override wins
    (None, _DARK_MAP, BLACK, WHITE),
    (None, None, WHITE, BLACK),
])
def test_colour_map_overrides_reach_background_and_text(tmp_path, layout_map, slide_map, background, text):
    prs, slide = new_deck()  # the master's background is the theme's bg1, its text tx1
    set_colour_map(slide.slide_layout._element, layout_map)
    set_colour_map(slide._element, slide_map)
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(8), Inches(2))
    box.text_frame.text = "MMMMMMMM"
    box.text_frame.paragraphs[0].runs[0].font.size = Pt(60)

    image = render(tmp_path, prs)

    assert image.getpixel((3, 3)) == background
    assert any(near(c, text, 30) for c in ink_in(image, (40, 40, 360, 120)))
