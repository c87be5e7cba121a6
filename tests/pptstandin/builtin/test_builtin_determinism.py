"""The built-in renderer draws a slide the same, pixel for pixel, whatever it drew before it in the
process: nothing it keeps between paragraphs, text bodies, slides or decks is keyed by an object's
id, which a later object takes over once the first is freed."""

import io

from lxml import etree
from PIL import Image
from pptx import Presentation
from pptx.oxml.ns import qn
from pptx.util import Pt

from pptstandin.builtin import BuiltinRenderer
from pptstandin.builtin.canvas import Canvas
from pptstandin.builtin.ooxml.theme import Theme
from pptstandin.builtin.text.runs import RunStyles as _RunStyles

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
# one size per outline level, set in the master's body style
LEVEL_PT = (32, 12, 20, 28, 16)
LEVELS = (0, 1, 2, 1, 0, 2, 3, 4, 1, 3, 2, 0, 4, 2)


def levelled_deck(slides=3, explicit=False):
    """A deck whose body text mixes outline levels, each level its own size: inherited from the
    master's body style, or (``explicit``) written on every run."""
    prs = Presentation()
    body_style = prs.slide_master._element.find(f".//{qn('p:bodyStyle')}")
    for level, size in enumerate(LEVEL_PT):
        body_style.find(qn(f"a:lvl{level + 1}pPr")).find(qn("a:defRPr")).set("sz", str(size * 100))
    for number in range(slides):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = f"Slide {number + 1}"
        frame = slide.placeholders[1].text_frame
        for index, level in enumerate(LEVELS):
            paragraph = frame.paragraphs[0] if index == 0 else frame.add_paragraph()
            paragraph.level = level
            for part in ("Item", f"{index}", "at level", f"{level}"):
                run = paragraph.add_run()
                run.text = part + " "
                run._r.get_or_add_rPr().set("lang", "en-US")
                if explicit:
                    run.font.size = Pt(LEVEL_PT[level])
    stream = io.BytesIO()
    prs.save(stream)
    stream.seek(0)
    return Presentation(stream)


def drawn(prs, *numbers, width=480):
    """The slides ``numbers`` drawn in that order by one renderer, as bytes."""
    renderer = BuiltinRenderer(prs)
    height = round(width * int(prs.slide_height) / int(prs.slide_width))
    try:
        return [renderer.render(number, width, height).tobytes() for number in numbers]
    finally:
        renderer.close()


def test_a_slide_is_drawn_alike_alone_after_other_slides_and_after_other_decks():
    reference = drawn(levelled_deck(explicit=True), 2)[0]
    alone = drawn(levelled_deck(), 2)[0]
    assert alone == reference  # each level's size taken from its own level of the body style
    after_slides = drawn(levelled_deck(), 1, 3, 2, 1, 2)
    assert after_slides[2] == after_slides[4] == alone
    drawn(levelled_deck(slides=2), 1, 2)  # another deck drawn first in the same process
    assert drawn(levelled_deck(), 2, 3, 2) == [alone, after_slides[1], alone]


def test_run_styles_of_levels_whose_elements_are_freed_between_calls_stay_apart():
    # each call is given fresh element proxies that are freed after it, as paragraphs' inherited
    # defaults are: the next level's proxy is then often made at the freed one's address
    levels = etree.fromstring(f'<a:lstStyle xmlns:a="{A}">' + "".join(
        f'<a:lvl{n}pPr><a:defRPr sz="{size}"/></a:lvl{n}pPr>' for n, size in ((1, 3200), (2, 1200), (3, 2000))
    ) + "</a:lstStyle>")
    canvas = Canvas(Image.new("RGB", (100, 100)), Theme(Presentation().slide_master), 100 / 9144000)
    styles = _RunStyles(canvas)
    sizes = [styles([None, levels[index][0]], 1.0, "x")[2] for index in (0, 1, 2, 0, 1, 2, 1, 0)]
    assert sizes[0] > sizes[2] > sizes[1]  # 32, 12 and 20 points
    assert sizes[3:6] == sizes[:3] and sizes[6:] == [sizes[1], sizes[0]]
