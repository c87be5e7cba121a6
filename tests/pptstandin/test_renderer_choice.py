"""`auto`: every slide by the built-in renderer, and by LibreOffice the slides it leaves something out of;
and the built-in renderer's helper process, which draws the next slide on the second core."""
from __future__ import annotations

import json
import logging
import shutil
import time

import pytest
from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Inches

from pptstandin.builtin import BuiltinRenderer
from pptstandin.builtin import ahead as builtin_ahead
from pptstandin.builtin.drawers import registry as drawing
from pptstandin.leftout import Cause
from pptstandin.libreoffice import renderer as libreoffice

from tests.helpers.decks import colour_bbox, export_like_the_product, pdf_pages
from tests.helpers.doubles import processes_mentioning

needs_soffice = pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice (soffice) is not installed")

GREY = (128, 128, 128)  # the frame the built-in renderer draws where it cannot draw an object
RED, GREEN, BLUE = (220, 30, 30), (30, 170, 60), (30, 60, 220)
OLE_BOX = (Inches(4), Inches(3), Inches(3), Inches(2))
OLE_SLIDE = 2
WIDTH = 400


def add_ole_without_picture(slide, folder):
    """An embedded OLE object whose preview picture is stripped, as some producers save them."""
    icon = folder / "icon.png"
    Image.new("RGB", (32, 32), GREEN).save(icon)
    workbook = folder / "book.xlsx"
    workbook.write_bytes(b"not really a workbook")
    frame = slide.shapes.add_ole_object(str(workbook), "Excel.Sheet.12", *OLE_BOX, icon_file=str(icon))
    for pic in list(frame._element.iter("{*}pic")):
        pic.getparent().remove(pic)


@pytest.fixture
def ole_deck(tmp_path):
    """Three slides, each with a coloured square; slide 2 also holds an OLE object without a picture."""
    prs = Presentation()
    for number, rgb in enumerate((RED, GREEN, BLUE), start=1):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        square = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(0.5), Inches(0.5), Inches(2), Inches(2))
        square.fill.solid()
        square.fill.fore_color.rgb = RGBColor(*rgb)
        if number == OLE_SLIDE:
            add_ole_without_picture(slide, tmp_path)
    path = tmp_path / "ole.pptx"
    prs.save(path)
    return path


def exported(deck, folder, slides=(1, 2, 3), width=WIDTH):
    folder.mkdir()
    paths = export_like_the_product(deck, list(slides), folder, scale_width=width)
    images = {}
    for idx, path in paths.items():
        with Image.open(path) as image:
            images[idx] = image.convert("RGB")
    return images


def ole_frame_drawn(image):
    """Whether the built-in renderer's grey frame is where the OLE object is."""
    scale = image.width / Inches(10)
    x, y = round(OLE_BOX[0] * scale), round((OLE_BOX[1] + OLE_BOX[3] / 2) * scale)
    return colour_bbox(image, GREY, tolerance=40, within=(x - 3, y - 3, x + 4, y + 4)) is not None


def pptstandin_messages(caplog, level):
    return [r.getMessage() for r in caplog.records if r.name.startswith("hollex.pptstandin") and r.levelno == level]


# --- what the built-in renderer leaves out, as records ---------------------------------------------


def test_what_is_left_out_comes_with_the_drawing_and_its_cause(tmp_path, ole_deck, monkeypatch):
    renderer = BuiltinRenderer(Presentation(str(ole_deck)))
    (item,) = renderer.draw(OLE_SLIDE, WIDTH, 300).left_out
    assert (item.kind, item.phrase, item.cause) == ("OLE object", "1 OLE object drawn as a box", Cause.NO_PICTURE)
    assert renderer.draw(1, WIDTH, 300).left_out == ()

    def broken(*args):
        raise ZeroDivisionError

    monkeypatch.setitem(drawing.DRAWERS, "shape", broken)
    (item,) = renderer.draw(1, WIDTH, 300).left_out
    assert (item.phrase, item.cause) == ("1 shape left out after an error (ZeroDivisionError)", Cause.ERROR)


def test_a_slide_past_its_time_limit_says_so(ole_deck):
    renderer = BuiltinRenderer(Presentation(str(ole_deck)), time_limit=1e-9)
    causes = {item.cause for item in renderer.draw(1, WIDTH, 300).left_out}
    assert causes == {Cause.OUT_OF_TIME}


# --- auto -------------------------------------------------------------------------------------------


@needs_soffice
def test_auto_has_libreoffice_draw_the_slide_the_builtin_renderer_leaves_an_ole_object_out_of(
    tmp_path, ole_deck, monkeypatch, caplog
):
    prs = Presentation(str(ole_deck))
    prs.slides[0]._element.set("show", "0")  # a hidden slide before it: LibreOffice's pages still count slides
    prs.save(ole_deck)
    caplog.set_level(logging.INFO, logger="hollex.pptstandin")
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    builtin = exported(ole_deck, tmp_path / "builtin")
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")
    caplog.clear()
    auto = exported(ole_deck, tmp_path / "auto")

    assert ole_frame_drawn(builtin[OLE_SLIDE]) and not ole_frame_drawn(auto[OLE_SLIDE])
    assert colour_bbox(auto[OLE_SLIDE], GREEN, tolerance=30) is not None  # slide 2's own square
    for idx in (1, 3):
        assert auto[idx].tobytes() == builtin[idx].tobytes(), f"slide {idx} is not the built-in renderer's"
    (line,) = [m for m in pptstandin_messages(caplog, logging.INFO) if " drew " in m]
    assert line.startswith("LibreOffice ") and line.endswith(
        "drew slide 2, of which the built-in renderer leaves something out (slide 2: 1 OLE object drawn as a box)"
    )
    assert pptstandin_messages(caplog, logging.WARNING) == []


def test_auto_without_libreoffice_draws_everything_builtin_and_says_so(tmp_path, ole_deck, monkeypatch, caplog):
    caplog.set_level(logging.INFO, logger="hollex.pptstandin")
    monkeypatch.setenv("PATH", str(tmp_path))  # no soffice there
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")
    images = exported(ole_deck, tmp_path / "out")
    assert ole_frame_drawn(images[OLE_SLIDE])
    warnings = pptstandin_messages(caplog, logging.WARNING)
    assert warnings[0].startswith("LibreOffice (soffice) is not on PATH, so the built-in renderer draws every slide")
    assert warnings[1:] == ["slide 2: 1 OLE object drawn as a box"]
    assert "Drawing the slides of 'ole.pptx' with the built-in renderer" in caplog.messages


PAGES = [(255, 255, 0), (0, 255, 255), (255, 0, 255), (90, 90, 90), (200, 120, 0), (0, 120, 200)]


def page_colour(image, expected):
    """Whether the image shows the fake PDF page of colour ``expected`` (its pages are JPEG: within 3)."""
    return max(abs(g - w) for g, w in zip(image.getpixel((10, 10)), expected)) <= 3


def conversions_of(record):
    """The page range of each conversion the fake soffice was asked for (None: the whole deck)."""
    ranges = []
    for line in record.read_text().splitlines():
        args = json.loads(line).get("args")
        if args:
            options = json.loads(args[args.index("--convert-to") + 1].split(":", 2)[2])
            assert options["ExportHiddenSlides"]["value"] == "true"
            ranges.append(options.get("PageRange", {}).get("value"))
    return ranges


def test_auto_converts_only_the_slide_that_needs_libreoffice(tmp_path, ole_deck, soffice_record, monkeypatch, caplog):
    caplog.set_level(logging.INFO, logger="hollex.pptstandin")
    monkeypatch.setenv("FAKE_SOFFICE_MODE", str(pdf_pages(tmp_path / "pages.pdf", PAGES[:3])))
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")
    images = exported(ole_deck, tmp_path / "out")

    assert conversions_of(soffice_record) == ["2"]
    assert page_colour(images[OLE_SLIDE], PAGES[1])  # the fake's page 2
    assert colour_bbox(images[1], RED) is not None and colour_bbox(images[3], BLUE) is not None
    assert "LibreOffice 9.8.7.6 drew slide 2, of which" in " ".join(caplog.messages)


def test_after_a_few_single_slides_libreoffice_converts_the_rest_of_the_deck_at_once(
    tmp_path, soffice_record, monkeypatch
):
    prs = Presentation()
    for _ in range(6):
        add_ole_without_picture(prs.slides.add_slide(prs.slide_layouts[6]), tmp_path)
    deck = tmp_path / "six-ole.pptx"
    prs.save(deck)
    monkeypatch.setattr(libreoffice, "SINGLE_CONVERSIONS", 2)
    monkeypatch.setenv("FAKE_SOFFICE_MODE", str(pdf_pages(tmp_path / "pages.pdf", PAGES)))
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")
    images = exported(deck, tmp_path / "out", slides=(2, 1, 3, 4, 6, 5))
    assert conversions_of(soffice_record) == ["2", "1", "3-6"]
    assert all(page_colour(images[n], PAGES[n - 1]) for n in range(1, 7))


def test_auto_keeps_the_builtin_drawing_when_libreoffice_fails(tmp_path, soffice_record, monkeypatch, caplog):
    prs = Presentation()
    for _ in range(3):
        add_ole_without_picture(prs.slides.add_slide(prs.slide_layouts[6]), tmp_path)
    deck = tmp_path / "three-ole.pptx"
    prs.save(deck)
    caplog.set_level(logging.INFO, logger="hollex.pptstandin")
    monkeypatch.setenv("FAKE_SOFFICE_MODE", "fail")
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")
    images = exported(deck, tmp_path / "out")

    assert all(ole_frame_drawn(image) for image in images.values())
    conversions = [line for line in soffice_record.read_text().splitlines() if '"args"' in line]
    assert len(conversions) == 1  # not asked again for slides 2 and 3
    warnings = pptstandin_messages(caplog, logging.WARNING)
    assert warnings[0].startswith("LibreOffice could not draw slide 1 (LibreOffice could not convert 'three-ole.pptx'")
    assert warnings[1:] == [f"slide {n}: 1 OLE object drawn as a box" for n in (1, 2, 3)]
    assert not [m for m in caplog.messages if " drew " in m]


def test_auto_asks_libreoffice_for_a_slide_the_builtin_renderer_fails_on(tmp_path, ole_deck, soffice_record,
                                                                        monkeypatch, caplog):
    caplog.set_level(logging.INFO, logger="hollex.pptstandin")
    monkeypatch.setenv("FAKE_SOFFICE_MODE", str(pdf_pages(tmp_path / "pages.pdf", PAGES[:3])))
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")

    def failing(self, slide_number, width, height):
        raise MemoryError("no room for the slide")

    monkeypatch.setattr(BuiltinRenderer, "draw", failing)
    images = exported(ole_deck, tmp_path / "out", slides=(3,))
    assert page_colour(images[3], PAGES[2])
    assert "(slide 3: the slide failed (MemoryError: no room for the slide))" in " ".join(caplog.messages)


# --- drawing ahead ------------------------------------------------------------------------------------


@pytest.mark.parametrize("slides, drawn_ahead", [([1, 2, 3, 4], [2, 4]), ([1, 3, 4], [2, 4])], ids=["all", "a-gap"])
def test_slides_drawn_ahead_are_the_same_bytes_as_slides_drawn_here(
    tmp_path, temp_root, monkeypatch, caplog, slides, drawn_ahead
):
    prs = Presentation()
    for number, rgb in enumerate((RED, GREEN, BLUE, RED), start=1):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = f"Slide {number}"
        slide.placeholders[1].text_frame.text = "Text, a picture-like fill and a shape of its colour"
        square = slide.shapes.add_shape(MSO_SHAPE.OVAL, Inches(6), Inches(4), Inches(3), Inches(2))
        square.fill.solid()
        square.fill.fore_color.rgb = RGBColor(*rgb)
        if number == 2:
            add_ole_without_picture(slide, tmp_path)
    deck = tmp_path / "four.pptx"
    prs.save(deck)
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    monkeypatch.setattr(builtin_ahead, "AHEAD_MIN_PIXELS", 0)
    caplog.set_level(logging.DEBUG, logger="hollex.pptstandin")
    produced = {}
    for cores in (1, 2):
        monkeypatch.setattr(builtin_ahead, "usable_cores", lambda cores=cores: cores)
        caplog.clear()
        folder = tmp_path / f"cores-{cores}"
        folder.mkdir()
        for idx, path in export_like_the_product(deck, slides, folder, scale_width=640).items():
            with open(path, "rb") as stream:
                produced[cores, idx] = stream.read()
        warned = [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]
        assert warned == (["slide 2: 1 OLE object drawn as a box"] if 2 in slides else [])
        ahead = [int(m.split()[1]) for m in caplog.messages if "rasterised ahead" in m]
        assert ahead == (drawn_ahead if cores == 2 else [])
    for idx in slides:
        assert produced[1, idx] == produced[2, idx], f"slide {idx} differs when drawn ahead"
    assert processes_mentioning(str(temp_root)) == []
    assert list(temp_root.iterdir()) == []


def test_an_interrupt_ends_the_helper_and_removes_its_copy_of_the_deck(tmp_path, temp_root, ole_deck, monkeypatch):
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    monkeypatch.setattr(builtin_ahead, "AHEAD_MIN_PIXELS", 0)
    monkeypatch.setattr(builtin_ahead, "usable_cores", lambda: 2)
    drawn = BuiltinRenderer.draw

    def slow_then_interrupted(self, slide_number, width, height):
        if slide_number == 1:
            wait_for_helper(temp_root)
            raise KeyboardInterrupt
        return drawn(self, slide_number, width, height)

    monkeypatch.setattr(BuiltinRenderer, "draw", slow_then_interrupted)
    with pytest.raises(KeyboardInterrupt):
        export_like_the_product(ole_deck, [1, 2, 3], tmp_path, scale_width=WIDTH)
    assert processes_mentioning(str(temp_root)) == []
    assert list(temp_root.iterdir()) == []


def wait_for_helper(root, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not processes_mentioning(str(root)) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert processes_mentioning(str(root)), "the helper never started"
