"""Drawing one slide with the built-in renderer, and reading where its colours landed: the helpers
the built-in renderer's tests share."""

from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.oxml.ns import qn
from pptx.util import Emu, Inches

from pptstandin.builtin import BuiltinRenderer

# 10 x 7.5 in slides drawn 400 px wide: 40 px per inch.
WIDTH, HEIGHT = 400, 300
PX = WIDTH / Inches(10)
RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 170, 0), (0, 0, 255), (255, 200, 0)
WHITE = (255, 255, 255)


def new_deck():
    prs = Presentation()  # 4:3, 10 x 7.5 in
    return prs, prs.slides.add_slide(prs.slide_layouts[6])


def render(tmp_path, prs, slide=1, width=WIDTH):
    """Save the deck, read it back, and draw one slide."""
    path = tmp_path / "deck.pptx"
    prs.save(path)
    renderer = BuiltinRenderer(Presentation(str(path)))
    try:
        return renderer.render(slide, width, round(width * int(prs.slide_height) / int(prs.slide_width)))
    finally:
        renderer.close()


def px_box(left, top, width, height):
    """Pixel box (l, t, r, b; r and b exclusive) of an EMU box at 400 px per 10 in."""
    return (left * PX, top * PX, (left + width) * PX, (top + height) * PX)


def assert_box(got, want, slack=2):
    assert got is not None, f"nothing drawn where {want} was expected"
    for g, w in zip(got, want):
        assert abs(g - w) <= slack, f"drawn at {got}, expected {want}"


def near(pixel, rgb, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, rgb))


def near_any(image, x, y, rgb, reach=1, tolerance=40):
    """Whether a pixel within ``reach`` of (x, y) is near ``rgb`` (edges are smoothed)."""
    return any(
        near(image.getpixel((round(x) + dx, round(y) + dy)), rgb, tolerance)
        for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)
    )


def solid_shape(shapes, kind, box, rgb, line=None):
    shape = shapes.add_shape(kind, *(Emu(v) for v in box))
    shape.fill.solid()
    shape.fill.fore_color.rgb = RGBColor(*rgb)
    if line is None:
        shape.line.fill.background()
    else:
        shape.line.color.rgb = RGBColor(*line)
    return shape


def graphic_frame(slide, uri, box, inner=None):
    """Add a graphic frame of the given kind (graphicData uri) at an EMU box."""
    frame = slide.shapes.add_table(1, 1, *box)._element
    data = frame.find(f".//{qn('a:graphicData')}")
    data.set("uri", uri)
    for item in list(data):
        data.remove(item)
    if inner is not None:
        data.append(inner)
    return frame
