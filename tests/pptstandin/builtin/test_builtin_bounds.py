"""The built-in renderer's drawing of a slide is bounded in time: past the limit the shapes still to
be drawn are left out, each named in the slide's warning, and the rest of the slide stands."""

import itertools

import pytest
from pptx import Presentation
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Inches

from pptstandin.builtin import canvas as base
from pptstandin.builtin import renderer as builtin
from pptstandin.settings import BUILTIN_TIMEOUT_ENV, Settings

from tests.helpers.rendering import RED, WHITE, new_deck, solid_shape


def test_shapes_past_the_time_limit_are_left_out_and_named(tmp_path, monkeypatch, warnings):
    prs, slide = new_deck()
    solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(0.5), Inches(0.5), Inches(2), Inches(2)), RED)
    slow = slide.shapes.add_textbox(Inches(4), Inches(1), Inches(5), Inches(5))
    slow.name = "Long Text"
    slow.text_frame.text = "\n".join(["many words"] * 50)
    late = solid_shape(slide.shapes, MSO_SHAPE.RECTANGLE, (Inches(0.5), Inches(4), Inches(2), Inches(2)), RED)
    late.name = "Late Box"
    prs.save(tmp_path / "deck.pptx")
    # a clock that moves one second each time it is read: the limit passes inside the text
    clock = itertools.count()
    monkeypatch.setattr(base.time, "monotonic", lambda: float(next(clock)))
    monkeypatch.setattr(builtin.time, "monotonic", lambda: float(next(clock)))
    renderer = builtin.BuiltinRenderer(Presentation(str(tmp_path / "deck.pptx")), time_limit=4.5)

    image = renderer.render(1, 400, 300)

    assert image.getpixel((60, 60)) == RED  # drawn in time
    assert image.getpixel((60, 200)) == WHITE  # left out
    assert image.crop((160, 40, 400, 240)).getcolors() == [(240 * 200, WHITE)]
    said = warnings()
    assert len(said) == 1 and said[0].startswith("slide 1: 2 shapes left out")
    assert "'Long Text'" in said[0] and "'Late Box'" in said[0] and "time" in said[0]


@pytest.mark.parametrize("raw, seconds", [("", 60.0), ("2.5", 2.5), (" 90 ", 90.0)])
def test_time_limit_setting(monkeypatch, raw, seconds):
    monkeypatch.setenv(BUILTIN_TIMEOUT_ENV, raw)
    assert Settings.read().builtin_timeout == seconds


@pytest.mark.parametrize("raw", ["0", "-1", "soon", "nan", "1e9"])
def test_bad_time_limit_is_refused_in_one_line(monkeypatch, raw):
    monkeypatch.setenv(BUILTIN_TIMEOUT_ENV, raw)
    with pytest.raises(ValueError, match=rf"^{BUILTIN_TIMEOUT_ENV} must be a positive number of seconds"):
        _ = Settings.read().builtin_timeout
