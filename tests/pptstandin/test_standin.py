"""The PowerPoint stand-in behind comtypes.client off Windows: its contract and its geometry."""

import io
import os
import shutil

import comtypes.client
import pytest
from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Inches, Pt

import pptstandin

from tests.helpers.decks import colour_bbox, coloured_deck, export_like_the_product, png_bytes

HAS_SOFFICE = shutil.which("soffice") is not None
needs_soffice = pytest.mark.skipif(not HAS_SOFFICE, reason="LibreOffice (soffice) is not installed")

RED, GREEN, BLUE = (255, 0, 0), (0, 170, 0), (0, 0, 255)
SLIDE_SIZES = {
    "4:3": (Inches(10), Inches(7.5)),
    "16:9": (Inches(13.333), Inches(7.5)),
    # Its height at 4800 px is 3323.03: a rasteriser that rounds up gives 3324.
    "A4": (9906000, 6858000),
}


def add_rect(slide, left, top, width, height, rgb):
    shape = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, left, top, width, height)
    shape.fill.solid()
    shape.fill.fore_color.rgb = RGBColor(*rgb)
    shape.line.fill.background()
    shape.shadow.inherit = False
    return shape


def geometry_deck(path, size):
    """One slide: a rectangle inside, one flush with the bottom-right corner, one partly off the left edge."""
    prs = Presentation()
    prs.slide_width, prs.slide_height = size
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    w, h = size
    rects = {
        RED: (Inches(1), Inches(1), Inches(2), Inches(1.5)),
        BLUE: (w - Inches(2), h - Inches(1), Inches(2), Inches(1)),
        GREEN: (-Inches(1), Inches(3), Inches(3), Inches(1)),
    }
    for rgb, box in rects.items():
        add_rect(slide, *box, rgb)
    prs.save(path)
    return rects


@pytest.fixture
def builtin(monkeypatch):
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")


@pytest.fixture
def three_slides(tmp_path):
    return coloured_deck(tmp_path / "three.pptx", [RED, GREEN, BLUE])


# --- geometry, through comtypes.client exactly as the product calls it ----------------------------


@pytest.mark.parametrize("renderer", ["builtin", pytest.param("libreoffice", marks=needs_soffice)])
@pytest.mark.parametrize("aspect", list(SLIDE_SIZES))
def test_rectangles_land_where_pptx_ratios_say(tmp_path, monkeypatch, renderer, aspect):
    monkeypatch.setenv("ZANDREL_RENDERER", renderer)
    deck = tmp_path / "geometry.pptx"
    slide_w, slide_h = SLIDE_SIZES[aspect]
    rects = geometry_deck(deck, (slide_w, slide_h))

    paths = export_like_the_product(deck, [1], tmp_path)

    with Image.open(paths[1]) as image:
        assert image.format == "PNG"
        assert image.size == (4800, round(4800 * slide_h / slide_w))
        width, height = image.size
        for rgb, (left, top, w, h) in rects.items():
            want = (
                max(0.0, left / slide_w * width),
                max(0.0, top / slide_h * height),
                min(width, (left + w) / slide_w * width),
                min(height, (top + h) / slide_h * height),
            )
            got = colour_bbox(image, rgb, tolerance=60)
            assert got is not None, f"no {rgb} rectangle drawn"
            for g, e in zip(got, want):
                assert abs(g - e) <= 2, f"{rgb}: edges {got}, expected {want}"


# --- CreateObject ----------------------------------------------------------------------------------


@pytest.mark.parametrize("progid", ["Powerpoint.Application", "PowerPoint.Application", "POWERPOINT.APPLICATION"])
def test_powerpoint_progid_is_case_insensitive(progid):
    app = comtypes.client.CreateObject(progid)
    assert isinstance(app, pptstandin.Application)
    app.Quit()


@pytest.mark.parametrize("progid", ["Excel.Application", "", "Powerpoint.Application.16x", None])
def test_unknown_progid_is_an_invalid_class_string(progid):
    with pytest.raises(OSError, match=r"Invalid class string: .*only Powerpoint\.Application"):
        comtypes.client.CreateObject(progid)


# --- Open ------------------------------------------------------------------------------------------


def _open(path):
    app = comtypes.client.CreateObject("Powerpoint.Application")
    return app, app.Presentations.Open(str(path))


def test_missing_deck_raises_at_once(tmp_path, builtin):
    missing = tmp_path / "nope.pptx"
    with pytest.raises(FileNotFoundError) as info:
        _open(missing)
    assert str(info.value) == f"Presentation not found: '{missing}'"


@pytest.mark.parametrize(
    "content, error",
    [
        (os.urandom(4096), pptstandin.DeckError),
        ("truncated", pptstandin.DeckError),
        (None, IsADirectoryError),
    ],
    ids=["random-bytes", "truncated-deck", "folder"],
)
def test_unreadable_deck_gives_one_clear_line(tmp_path, builtin, three_slides, content, error):
    bad = tmp_path / "bad.pptx"
    if content is None:
        bad.mkdir()
    elif content == "truncated":
        data = three_slides.read_bytes()
        bad.write_bytes(data[: len(data) // 2])
    else:
        bad.write_bytes(content)
    with pytest.raises(error) as info:
        _open(bad)
    message = str(info.value)
    assert str(bad) in message and "\n" not in message


def test_renderer_is_chosen_by_environment_at_open(tmp_path, monkeypatch, three_slides, caplog):
    app = comtypes.client.CreateObject("Powerpoint.Application")
    monkeypatch.setenv("ZANDREL_RENDERER", " Builtin ")
    assert app.Presentations.Open(str(three_slides)).renderer_name == "builtin"

    monkeypatch.setenv("ZANDREL_RENDERER", "cairo")
    with pytest.raises(ValueError, match="ZANDREL_RENDERER must be one of auto, libreoffice, builtin; got 'cairo'"):
        app.Presentations.Open(str(three_slides))

    monkeypatch.setenv("PATH", str(tmp_path))  # no soffice here
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")
    caplog.set_level("WARNING", logger="hollex.pptstandin")
    assert app.Presentations.Open(str(three_slides)).renderer_name == "builtin"
    (warning,) = caplog.messages
    assert warning.startswith(
        "LibreOffice (soffice) is not on PATH, so the built-in renderer draws every slide, "
        "also what it cannot draw fully"
    )
    assert warning.endswith(
        "sudo apt-get install --no-install-recommends libreoffice-impress-nogui fonts-crosextra-carlito "
        "fonts-crosextra-caladea fonts-liberation2 fonts-wqy-microhei"
    )
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")
    refused = r"^ZANDREL_RENDERER=libreoffice, but LibreOffice \(soffice\) is not on PATH$"
    with pytest.raises(RuntimeError, match=refused):
        app.Presentations.Open(str(three_slides))
    app.Quit()
    assert app.Presentations.Count == 0


class RecordingRenderer:
    """A registered renderer that records its calls and fails as told."""

    def __init__(self, deck, calls, failure=None):
        self.calls = calls
        self.failure = failure
        calls.append(("open", deck.path.name, deck.slide_count, deck.slide_size_emu))

    def render(self, slide_number, width, height):
        self.calls.append(("render", slide_number, width, height))
        if self.failure is not None:
            raise self.failure
        # Small whatever the size asked for: the tests check the calls, not the pixels.
        return Image.new("RGB", (min(width, 100), min(height, 100)), GREEN)

    def close(self):
        self.calls.append(("close",))


@pytest.fixture
def recording_kind(monkeypatch):
    """Registers "recording" as a renderer and selects it; returns (calls, set_failure)."""
    from pptstandin import renderers

    calls, failure = [], []
    kind = pptstandin.RendererKind(
        name="recording",
        title="the recording renderer",
        open=lambda deck: RecordingRenderer(deck, calls, failure[0] if failure else None),
    )
    monkeypatch.setitem(renderers._REGISTRY, "recording", kind)
    monkeypatch.setenv("ZANDREL_RENDERER", "recording")
    return calls, failure.append


def test_a_registered_renderer_is_chosen_by_name(three_slides, tmp_path, recording_kind, caplog):
    calls, _ = recording_kind
    assert pptstandin.renderer_names()[:3] == ("auto", "libreoffice", "builtin")
    caplog.set_level("INFO", logger="hollex.pptstandin")

    paths = export_like_the_product(three_slides, [2, 3], tmp_path, scale_width=80)

    assert calls == [
        ("open", "three.pptx", 3, (Inches(10), Inches(7.5))),
        ("render", 2, 80, 60),
        ("render", 3, 80, 60),
        ("close",),
    ]
    assert caplog.messages == ["Drawing the slides of 'three.pptx' with the recording renderer"]
    with Image.open(paths[3]) as image:
        assert image.getpixel((40, 30)) == GREEN


@pytest.mark.parametrize(
    "failure, error, message",
    [
        (MemoryError(), pptstandin.RenderError,
         r"^Cannot render slide 1 of 'three.pptx' at 80 x 60 pixels \(MemoryError\)$"),
        (OSError(), pptstandin.RenderError, r"\(OSError\)$"),
        (RuntimeError("  \n"), pptstandin.RenderError, r"\(RuntimeError\)$"),
        (ValueError("page 1 is damaged"), ValueError, "^page 1 is damaged$"),
    ],
)
def test_a_failure_without_words_still_says_what_failed(
    three_slides, tmp_path, recording_kind, failure, error, message
):
    _, fail_with = recording_kind
    fail_with(failure)
    with pytest.raises(error, match=message) as info:
        export_like_the_product(three_slides, [1, 2], tmp_path, scale_width=80)
    if error is pptstandin.RenderError:
        assert info.value.__cause__ is failure


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt(), SystemExit(143)])
def test_an_interrupted_render_releases_the_renderer_at_once(three_slides, tmp_path, recording_kind, interrupt):
    calls, fail_with = recording_kind
    fail_with(interrupt)
    app, deck = _open(three_slides)
    with pytest.raises(type(interrupt)):
        deck.Slides(1).Export(str(tmp_path / "s1.png"), "PNG", ScaleWidth=80)
    assert calls[-1] == ("close",)  # before Close() is called
    with pytest.raises(RuntimeError, match="released when its rendering was interrupted"):
        deck.Slides(2)
    deck.Close()
    app.Quit()
    assert calls.count(("close",)) == 1
    assert not (tmp_path / "s1.png").exists()


SIXTEEN_NINE = (12192000, 6858000)


@pytest.mark.parametrize(
    "max_pixels, slide_size, width, refused_naming",
    [
        # Pillow's own limit: twice MAX_IMAGE_PIXELS (89478485) pixels.
        ("default", SIXTEEN_NINE, 17836, None),
        ("default", SIXTEEN_NINE, 17837, 17836),
        ("default", SIXTEEN_NINE, 20000, 17836),
        ("default", (Inches(10), Inches(7.5)), 15448, 15447),
        # Raised or lifted by the caller at run time.
        (5000, (Inches(10), Inches(7.5)), 116, 115),
        (5000, (9906000, 6858000), 121, 120),
        (None, SIXTEEN_NINE, 20000, None),
    ],
)
def test_size_limit_is_what_pillow_opens(
    tmp_path, monkeypatch, recording_kind, max_pixels, slide_size, width, refused_naming
):
    calls, _ = recording_kind
    if max_pixels != "default":
        monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", max_pixels)
    prs = Presentation()
    prs.slide_width, prs.slide_height = slide_size
    prs.slides.add_slide(prs.slide_layouts[6])
    prs.save(tmp_path / "deck.pptx")
    app, deck = _open(tmp_path / "deck.pptx")
    try:
        if refused_naming is None:
            deck.Slides(1).Export(str(tmp_path / "s.png"), "PNG", ScaleWidth=width)
            assert calls[-1][:3] == ("render", 1, width)
        else:
            refused = r"^A slide image of \d+ x \d+ pixels is more than the \d+ pixels"
            with pytest.raises(ValueError, match=refused) as info:
                deck.Slides(1).Export(str(tmp_path / "s.png"), "PNG", ScaleWidth=width)
            assert str(info.value).endswith(f"the width can be at most {refused_naming}")
            assert not any(call[0] == "render" for call in calls)  # refused before rendering
    finally:
        app.Quit()


@pytest.mark.filterwarnings("ignore::PIL.Image.DecompressionBombWarning")
def test_largest_width_named_is_one_pillow_opens(builtin, three_slides, tmp_path, monkeypatch):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 5000)
    app, deck = _open(three_slides)
    with pytest.raises(ValueError) as info:
        deck.Slides(1).Export(str(tmp_path / "s.png"), "PNG", ScaleWidth=200)
    largest = int(str(info.value).rsplit(" ", 1)[1])
    deck.Slides(1).Export(str(tmp_path / "s.png"), "PNG", ScaleWidth=largest)
    app.Quit()
    with Image.open(tmp_path / "s.png") as image:  # no DecompressionBombError
        image.load()
        assert image.size == (largest, round(largest * 0.75))


@needs_soffice
def test_auto_takes_libreoffice_beside_the_builtin_renderer_when_installed(monkeypatch, three_slides):
    monkeypatch.delenv("ZANDREL_RENDERER", raising=False)
    app, deck = _open(three_slides)
    assert deck.renderer_name == "auto"
    app.Quit()


# --- Slides ----------------------------------------------------------------------------------------


@pytest.mark.parametrize("index", [0, -1, 4, 1.0, "1", True, None])
def test_slide_number_out_of_range(builtin, three_slides, index):
    app, deck = _open(three_slides)
    assert deck.Slides.Count == 3
    with pytest.raises(IndexError, match=r"Slide number .* 3"):
        deck.Slides(index)
    app.Quit()


def test_deck_without_slides_opens_but_has_no_slide_one(builtin, tmp_path):
    path = tmp_path / "empty.pptx"
    Presentation().save(path)
    app, deck = _open(path)
    assert deck.Slides.Count == 0
    with pytest.raises(IndexError, match="has 0 slide"):
        deck.Slides(1)
    app.Quit()


def test_slides_follow_deck_order_and_deck_is_parsed_once(builtin, three_slides, tmp_path, monkeypatch):
    import pptx

    calls = []
    real = pptx.Presentation
    monkeypatch.setattr(pptx, "Presentation", lambda *a, **k: calls.append(a) or real(*a, **k))

    paths = export_like_the_product(three_slides, [3, 1, 2], tmp_path, scale_width=64)

    assert len(calls) == 1
    for idx, rgb in ((1, RED), (2, GREEN), (3, BLUE)):
        with Image.open(paths[idx]) as image:
            assert image.size == (64, 48)
            assert image.convert("RGB").getpixel((32, 24)) == rgb


def test_closed_deck_and_quit_application_refuse_work(builtin, three_slides, tmp_path):
    app, deck = _open(three_slides)
    other = app.Presentations.Open(str(three_slides))
    slide = deck.Slides(1)
    deck.Close()
    deck.Close()  # twice is harmless
    with pytest.raises(RuntimeError, match="is closed"):
        deck.Slides(1)
    with pytest.raises(RuntimeError, match="is closed"):
        slide.Export(str(tmp_path / "x.png"), "PNG", ScaleWidth=10)
    assert app.Presentations.Count == 1
    app.Quit()
    with pytest.raises(RuntimeError, match="is closed"):
        other.Slides(1)
    with pytest.raises(RuntimeError, match="has quit"):
        app.Presentations.Open(str(three_slides))
    assert not (tmp_path / "x.png").exists()


# --- Export ----------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, size",
    [
        ({"ScaleWidth": 100}, (100, 75)),
        ({"ScaleWidth": 101}, (101, 76)),  # 75.75 rounds to 76
        ({"ScaleHeight": 30}, (40, 30)),
        ({"ScaleWidth": 50, "ScaleHeight": 10}, (50, 10)),
        ({}, (960, 720)),  # PowerPoint's 96 pixels per inch
    ],
)
def test_export_size(builtin, three_slides, tmp_path, kwargs, size):
    app, deck = _open(three_slides)
    out = tmp_path / "s.png"
    deck.Slides(1).Export(str(out), "png", **kwargs)
    with Image.open(out) as image:
        assert image.format == "PNG" and image.size == size
    app.Quit()


@pytest.mark.parametrize(
    "filter_name, kwargs, error, message",
    [
        ("JPG", {"ScaleWidth": 10}, ValueError, "Export filter 'JPG' is not supported"),
        ("PNG", {"ScaleWidth": -5}, ValueError, "ScaleWidth must be between 1 and"),
        ("PNG", {"ScaleWidth": 10**6}, ValueError, "ScaleWidth must be between 1 and"),
        ("PNG", {"ScaleWidth": "4800"}, TypeError, "ScaleWidth must be a whole number"),
        ("PNG", {"ScaleWidth": 48.5}, TypeError, "ScaleWidth must be a whole number"),
    ],
)
def test_export_rejects_bad_arguments_and_writes_nothing(
    builtin, three_slides, tmp_path, filter_name, kwargs, error, message
):
    app, deck = _open(three_slides)
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(error, match=message):
        deck.Slides(1).Export(str(out / "s.png"), filter_name, **kwargs)
    assert list(out.iterdir()) == []
    app.Quit()


def test_export_into_missing_folder(builtin, three_slides, tmp_path):
    app, deck = _open(three_slides)
    target = tmp_path / "no" / "s.png"
    with pytest.raises(FileNotFoundError, match="folder does not exist"):
        deck.Slides(1).Export(str(target), "PNG", ScaleWidth=10)
    app.Quit()


def test_export_is_atomic(builtin, three_slides, tmp_path, monkeypatch):
    """A failure while the image is written leaves the old file as it was and no temporary file."""
    app, deck = _open(three_slides)
    target = tmp_path / "s.png"
    target.write_bytes(b"previous image")

    real_fdopen = os.fdopen

    class DiskFillsUp:
        """The image file's stream: half of what is written lands, then the disk is full."""

        def __init__(self, stream):
            self.stream = stream

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.stream.close()

        def write(self, data):
            self.stream.write(data[: len(data) // 2])
            raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "fdopen", lambda fd, mode: DiskFillsUp(real_fdopen(fd, mode)))
    with pytest.raises(OSError, match=f"Cannot write slide image '{target}': No space left on device"):
        deck.Slides(1).Export(str(target), "PNG", ScaleWidth=40)
    assert target.read_bytes() == b"previous image"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["s.png", "three.pptx"]

    monkeypatch.undo()
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    deck.Slides(2).Export(str(target), "PNG", ScaleWidth=40)
    with Image.open(target) as image:
        assert image.getpixel((20, 15)) == GREEN
    app.Quit()


# --- what the built-in renderer draws ------------------------------------------------------------


def test_builtin_draws_background_picture_group_and_text(builtin, tmp_path):
    prs = Presentation()  # 10 x 7.5 in: at 1000 px, 1 in = 100 px
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    slide.background.fill.solid()
    slide.background.fill.fore_color.rgb = RGBColor(255, 255, 0)
    slide.shapes.add_picture(io.BytesIO(png_bytes((40, 20), BLUE)), Inches(1), Inches(1), Inches(2), Inches(1))
    group = slide.shapes.add_group_shape()
    add_rect(group, Inches(1), Inches(1), Inches(2), Inches(1), RED)
    # Stretch the group: its child space (1..3 in, 1..2 in) now maps onto 4..8 in, 3..5 in.
    xfrm = group._element.grpSpPr.xfrm
    xfrm.off.x, xfrm.off.y, xfrm.ext.cx, xfrm.ext.cy = Inches(4), Inches(3), Inches(4), Inches(2)
    box = slide.shapes.add_textbox(Inches(1), Inches(5.5), Inches(3), Inches(1.5))
    box.text_frame.word_wrap = True
    run = box.text_frame.paragraphs[0].add_run()
    run.text = "關鍵字 keyword " * 6
    run.font.size = Pt(20)
    run.font.color.rgb = RGBColor(0, 0, 0)
    path = tmp_path / "draw.pptx"
    prs.save(path)

    paths = export_like_the_product(path, [1], tmp_path, scale_width=1000)

    with Image.open(paths[1]) as image:
        image = image.convert("RGB")
        assert image.getpixel((5, 5)) == (255, 255, 0)
        assert colour_bbox(image, BLUE, tolerance=10) == (100, 100, 300, 200)
        assert colour_bbox(image, RED, tolerance=10) == (400, 300, 800, 500)
        ink = colour_bbox(image, (0, 0, 0), tolerance=100)
        assert ink is not None
        left, top, right, bottom = ink
        # Text sits inside its box (insets 0.1 in / 0.05 in) and wraps onto several lines.
        assert 105 <= left and top >= 550 and right <= 395
        assert bottom - top > 2 * 20 * 1000 / 720


def test_builtin_skips_undecodable_pictures(builtin, tmp_path):
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    blue = io.BytesIO(png_bytes((40, 20), BLUE))
    picture = slide.shapes.add_picture(blue, Inches(1), Inches(1), Inches(2), Inches(1))
    assert picture.image.blob  # the part exists; now damage its bytes
    picture.part.related_part(picture._element.blipFill.blip.rEmbed)._blob = b"not an image"
    path = tmp_path / "broken-picture.pptx"
    prs.save(path)
    paths = export_like_the_product(path, [1], tmp_path, scale_width=200)
    with Image.open(paths[1]) as image:
        assert image.convert("RGB").getcolors() == [(200 * 150, (255, 255, 255))]


@pytest.mark.parametrize("name", ["shp-shapes.pptx", "shp-groupshape.pptx", "shp-picture.pptx"])
def test_builtin_draws_real_decks(builtin, tmp_path, decks, name):
    deck = decks / name
    count = len(Presentation(str(deck)).slides)
    paths = export_like_the_product(deck, range(1, count + 1), tmp_path, scale_width=800)
    for path in paths.values():
        with Image.open(path) as image:
            assert image.size == (800, 600)
            assert len(image.convert("RGB").getcolors(maxcolors=1 << 20)) > 1


def test_builtin_background_of_a_real_deck(builtin, tmp_path, decks):
    # Slide 1 keeps the master's white background; slide 2 has its own solid red one.
    paths = export_like_the_product(decks / "sld-background.pptx", [1, 2], tmp_path, scale_width=80)
    for idx, rgb in ((1, (255, 255, 255)), (2, RED)):
        with Image.open(paths[idx]) as image:
            assert image.convert("RGB").getcolors() == [(80 * 60, rgb)]
