"""crop_slide_targets with real Pillow images, and recording fakes where a failure must be forced."""
from __future__ import annotations

import errno
import io
import math
import sys
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from PIL import Image, ImageDraw

from tests.helpers.doubles import RecordingLog, crop_box, cut_name

SLIDE_W, SLIDE_H = 4800, 2700


@pytest.fixture(scope="module")
def slide_png(tmp_path_factory):
    """A 4800 x 2700 slide image with some content."""
    img = Image.new("RGB", (SLIDE_W, SLIDE_H), (250, 250, 245))
    draw = ImageDraw.Draw(img)
    for i in range(12):
        top = (i * 211) % 2000
        draw.rectangle((i * 400, top, i * 400 + 350, top + 600), fill=(20 * i, 90, 255 - 20 * i))
    draw.text((100, 100), "crop_region", fill=(0, 0, 0))
    path = tmp_path_factory.mktemp("slide") / "temp_full_slide_1.png"
    img.save(path)
    return str(path)


def gif(out, n, s):
    return str(Path(out) / f"img{n}_slide{s}.gif")


def ok_line(slide, region, path):
    return f"🎉 【第 {slide} 頁區域 {region} 裁切成功】已儲存為: {path}"


def err_line(slide, region, e):
    return f"❌ 裁切第 {slide} 頁區域 {region} 時發生錯誤: {e}"


WORKED = [
    ((0.25, 0.5, 0.125, 0.25, 0), -40, (1240, 1390, 1760, 1985)),
    ((0.25, 0.5, 0.0078125, 0.25, 1), -40, (1197, 1390, 1240, 1985)),
    ((0, 0, 0.125, 0.25, 2), 40, (0, 0, 640, 715)),
    ((0.9375, 0.5, 0.0625, 0.25, 3), 40, (4460, 1310, 4800, 2065)),
]


@pytest.mark.parametrize("target, padding, box", WORKED)
def test_worked_examples_write_a_gif_of_the_box(to_img, log, slide_png, tmp_path, target, padding, box):
    out = tmp_path / "img"
    out.mkdir()
    result = to_img.crop_slide_targets(slide_png, [target], str(out), padding, 1, 1)
    path = gif(out, 1, 1)
    assert result == ([path], 2)
    x1, y1, x2, y2 = box
    with Image.open(path) as written:
        assert written.format == "GIF"
        assert written.size == (x2 - x1, y2 - y1)
    with Image.open(slide_png) as full:
        expected = full.crop(box).convert("RGB")
    with Image.open(path) as written:
        # GIF keeps a palette; the cut shows the same place of the slide.
        assert written.convert("RGB").getpixel((5, 5)) == expected.getpixel((5, 5))
    assert log.records == [("info", ok_line(1, 1, path))]


class FakeImage:
    """Stands in for PIL.Image: wraps the real one and forces the failures asked for."""

    def __init__(self, fail_save=None, exc=None):
        self.fail_save = fail_save or set()
        self.exc = exc if exc is not None else OSError("disk full")
        self.opened = []
        self.boxes = []
        self.saved = []

    def open(self, *args, **kwargs):
        self.opened.append((args, kwargs))
        return _Opened(self, Image.open(*args, **kwargs))


class _Opened:
    def __init__(self, fake, real):
        self._fake, self._real = fake, real
        self.size = real.size

    def crop(self, *args, **kwargs):
        self._fake.boxes.append((args, kwargs))
        return _Cropped(self._fake, self._real.crop(*args, **kwargs))


class _Cropped:
    def __init__(self, fake, real):
        self._fake, self._real = fake, real

    def save(self, *args, **kwargs):
        self._fake.saved.append((args, kwargs))
        if cut_name(args[0]) in self._fake.fail_save:
            raise self._fake.exc
        return self._real.save(*args, **kwargs)


def three_targets():
    return [
        (0.0, 0.0, 0.1, 0.1, 4),
        [0.2, 0.2, 0.1, 0.1, 0],
        iter((0.5, 0.5, 0.25, 0.25, 9)),
    ]


def test_numbering_across_targets_with_a_failing_second_save(to_img, log, slide_png, tmp_path, monkeypatch):
    out = str(tmp_path)
    fake = FakeImage(fail_save={gif(out, 6, 2)})
    monkeypatch.setattr(to_img, "Image", fake)

    result = to_img.crop_slide_targets(
        full_slide_png=slide_png, targets=three_targets(), output_dir=out, padding=0, start_img_idx=5, slide_idx=2
    )
    assert result == ([gif(out, 5, 2), gif(out, 7, 2)], 8)
    assert fake.opened == [((slide_png,), {})]
    assert [call for call in fake.boxes] == [
        (((0, 0, 480, 270),), {}), (((960, 540, 1440, 810),), {}), (((2400, 1350, 3600, 2025),), {})
    ]
    assert [(cut_name(args[0]), kwargs) for args, kwargs in fake.saved] == [(gif(out, n, 2), {}) for n in (5, 6, 7)]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["img5_slide2.gif", "img7_slide2.gif"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["img5_slide2.gif", "img7_slide2.gif"]
    assert log.records == [
        ("info", ok_line(2, 1, gif(out, 5, 2))),
        ("error", err_line(2, 2, "disk full")),
        ("info", ok_line(2, 3, gif(out, 7, 2))),
    ]


def test_output_dir_may_be_a_path_and_dot_components_drop(to_img, log, slide_png, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "img").mkdir()
    paths, nxt = to_img.crop_slide_targets(slide_png, [(0, 0, 0.1, 0.1, 0)], Path("./img"), 0, 7, 3)
    assert paths == [str(Path("img") / "img7_slide3.gif")] and nxt == 8
    assert (tmp_path / "img" / "img7_slide3.gif").is_file()


def test_unreadable_slide_image(to_img, log, tmp_path):
    missing = str(tmp_path / "temp_full_slide_3.png")
    not_image = tmp_path / "notes.png"
    not_image.write_text("not an image")
    for path in (missing, str(not_image)):
        del log.records[:]
        with pytest.raises(Exception) as expected:
            Image.open(path)
        result = to_img.crop_slide_targets(path, [(0, 0, 1, 1, 0)], str(tmp_path), -40, 4, 3)
        assert result == ([], 4)
        assert log.records == [("error", f"❌ 無法讀取投影片圖片 {path}: {expected.value}")]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["notes.png"]


def test_image_that_opens_but_cannot_be_decoded(to_img, log, tmp_path):
    buf = io.BytesIO()
    Image.effect_noise((400, 200), 64).convert("RGB").save(buf, "PNG")
    data = buf.getvalue()
    truncated = tmp_path / "truncated.png"
    truncated.write_bytes(data[: len(data) // 2])
    with Image.open(truncated) as img:
        assert img.size == (400, 200)
    out = tmp_path / "out"
    out.mkdir()

    targets = [(0, 0, 0.5, 0.5, 0), (0.5, 0.5, 0.5, 0.5, 1)]
    result = to_img.crop_slide_targets(str(truncated), targets, str(out), 0, 10, 1)
    assert result == ([], 12)
    assert log.records == [("error", err_line(1, r, "image file is truncated")) for r in (1, 2)]
    assert list(out.iterdir()) == []


def python_unpack_error(target):
    with pytest.raises(ValueError) as err:
        left_r, top_r, width_r, height_r, shape_idx = target
    return str(err.value)


@pytest.mark.parametrize("make_bad", [
    lambda: (0.1, 0.1, 0.1, 0.1),
    lambda: (0.1, 0.1, 0.1, 0.1, 0, 0),
    lambda: iter((0.1, 0.1, 0.1, 0.1, 0, 0)),
], ids=["four", "six", "six-from-iterator"])
def test_target_of_the_wrong_length_raises_after_earlier_gifs(to_img, log, slide_png, tmp_path, make_bad):
    message = python_unpack_error(make_bad())
    targets = [(0, 0, 0.1, 0.1, 0), (0.1, 0.1, 0.1, 0.1, 1), make_bad(), (0, 0, 0.5, 0.5, 2)]
    with pytest.raises(ValueError) as err:
        to_img.crop_slide_targets(slide_png, targets, str(tmp_path), 0, 1, 1)
    assert str(err.value) == message
    assert sorted(p.name for p in tmp_path.iterdir()) == ["img1_slide1.gif", "img2_slide1.gif"]
    assert log.texts() == [ok_line(1, 1, gif(tmp_path, 1, 1)), ok_line(1, 2, gif(tmp_path, 2, 1))]


def test_empty_targets_open_the_image_and_do_nothing_else(to_img, log, slide_png, tmp_path, monkeypatch):
    fake = FakeImage()
    monkeypatch.setattr(to_img, "Image", fake)
    assert to_img.crop_slide_targets(slide_png, [], str(tmp_path), -40, 3, 1) == ([], 3)
    assert fake.opened == [((slide_png,), {})]
    assert fake.boxes == [] and log.records == [] and list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("logger", [None, 0, ""])
def test_false_logger_falls_back_to_log(to_img, log, slide_png, tmp_path, logger):
    paths, _ = to_img.crop_slide_targets(slide_png, [(0, 0, 0.1, 0.1, 0)], str(tmp_path), 0, 1, 1, logger)
    assert log.texts() == [ok_line(1, 1, paths[0])]


def test_truthy_logger_is_used_instead_of_log(to_img, log, slide_png, tmp_path):
    mine = RecordingLog()
    targets = [(0, 0, 0.1, 0.1, 0), (0.5, 0.5, 0.1, 0.1, 1)]
    to_img.crop_slide_targets(slide_png, targets, str(tmp_path), 0, 1, 1, logger=mine)
    assert mine.texts("info") == [ok_line(1, 1, gif(tmp_path, 1, 1)), ok_line(1, 2, gif(tmp_path, 2, 1))]
    to_img.crop_slide_targets(str(tmp_path / "missing.png"), targets, str(tmp_path), 0, 1, 1, mine)
    assert mine.texts("error")[0].startswith(f"❌ 無法讀取投影片圖片 {tmp_path / 'missing.png'}: ")
    assert log.records == []


class _FailingLogger:
    def __init__(self, exc):
        self.exc = exc

    def error(self, text):
        raise self.exc


def test_a_logger_failing_in_the_handler_carries_the_handled_error(to_img, tmp_path, monkeypatch):
    # The open error already sits in a context cycle; chaining the logger's
    # error onto it must neither hang nor lose either error.
    first, second = OSError("cannot open"), OSError("earlier")
    first.__context__, second.__context__ = second, first

    class Unopenable:
        @staticmethod
        def open(path):
            raise first

    monkeypatch.setattr(to_img, "Image", Unopenable)
    logger_error = RuntimeError("log is down")
    with pytest.raises(RuntimeError) as raised:
        to_img.crop_slide_targets(str(tmp_path / "x.png"), [], str(tmp_path), 0, 1, 1, _FailingLogger(logger_error))
    assert raised.value is logger_error
    assert raised.value.__context__ is first


def test_keyboard_interrupt_from_save_is_not_caught(to_img, log, slide_png, tmp_path, monkeypatch):
    fake = FakeImage(fail_save={gif(tmp_path, 2, 1)}, exc=KeyboardInterrupt())
    monkeypatch.setattr(to_img, "Image", fake)
    targets = [(0, 0, 0.1, 0.1, 0), (0.5, 0.5, 0.1, 0.1, 1), (0.6, 0.6, 0.1, 0.1, 2)]
    with pytest.raises(KeyboardInterrupt):
        to_img.crop_slide_targets(slide_png, targets, str(tmp_path), 0, 1, 1)
    assert len(fake.saved) == 2
    assert log.records == [("info", ok_line(1, 1, gif(tmp_path, 1, 1)))]


# --- the crop box itself, observed through a recording fake -------------------------------------

class BoxRecorder:
    """PIL.Image stand-in: an image of a given size whose crop records the box."""

    def __init__(self, size):
        self.size = size
        self.boxes = []
        self.saved = []

    def open(self, path):
        return self

    def crop(self, box):
        self.boxes.append(box)
        return self

    def save(self, path):
        self.saved.append(cut_name(path))


class WritingRecorder(BoxRecorder):
    """A BoxRecorder whose cuts' saves write a file, as a real save does."""

    def save(self, path):
        super().save(path)
        Path(path).write_bytes(b"GIF89a")


def crop_boxes(to_img, monkeypatch, targets, size, padding):
    """The boxes cut, in order (a box with no area is not cut, and is its region's error)."""
    fake = BoxRecorder(size)
    monkeypatch.setattr(to_img, "Image", fake)
    log = RecordingLog()
    _, nxt = to_img.crop_slide_targets("slide.png", targets, "out", padding, 1, 1, log)
    assert nxt == 1 + len(targets) and len(fake.saved) == len(fake.boxes)
    no_area = [text for level, text in log.records if "has no area" in text]
    assert len(no_area) == len(targets) - len(fake.boxes)
    return fake.boxes


@st.composite
def ratio(draw, extent):
    """Plain ratios, and ratios one ulp either side of k / extent."""
    if draw(st.booleans()):
        return draw(st.floats(min_value=-3, max_value=4, allow_nan=False))
    k = draw(st.integers(min_value=-2 * extent, max_value=3 * extent))
    towards = draw(st.sampled_from([-math.inf, 0.0, math.inf]))
    exact = k / extent
    return exact if towards == 0.0 else math.nextafter(exact, towards)


@st.composite
def case(draw):
    w = draw(st.integers(min_value=1, max_value=12000))
    h = draw(st.integers(min_value=1, max_value=12000))
    targets = draw(st.lists(
        st.tuples(ratio(w), ratio(h), ratio(w), ratio(h), st.integers(0, 50)), min_size=1, max_size=4
    ))
    padding = draw(st.one_of(st.just(0), st.integers(min_value=-600, max_value=600)))
    return (w, h), targets, padding


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(case())
def test_crop_box_follows_the_interpreters_arithmetic(to_img, monkeypatch, example):
    size, targets, padding = example
    boxes = crop_boxes(to_img, monkeypatch, targets, size, padding)
    expected = [box for box in (crop_box(t, *size, padding) for t in targets) if box is not None]
    assert boxes == expected
    assert all(0 <= x1 < x2 <= size[0] and 0 <= y1 < y2 <= size[1] for x1, y1, x2, y2 in boxes)
    assert all(type(v) is int for box in boxes for v in box)


@pytest.mark.parametrize("size, target, padding, box", [
    # 0.29 * 100 is 28.999999999999996: truncated to 28, never rounded to 29.
    ((100, 100), (0.29, 0.57, 0.1, 0.1), 0, (28, 56, 39, 67)),
    # Right edge from the summed ratios: (0.29 + 0.29) * 100 = 57.99999999999999 -> 57, not 28 + 28.
    ((100, 100), (0.29, 0.29, 0.29, 0.29), 0, (28, 28, 57, 57)),
    # Negative products truncate toward zero: -10.700000000000001 -> -10, then + 40.
    ((100, 100), (-0.2, -0.2, 0.093, 0.093), 40, (0, 0, 30, 30)),
    # 1237.5 -> 1237; a box narrower than twice the negative padding is swapped.
    ((4800, 2700), (0.25, 0.5, 0.0078125, 0.25), -40, (1197, 1390, 1240, 1985)),
    # Edges that meet after the padding leave no width: not cut.
    ((1000, 1000), (0.5, 0.5, 0.08, 0.2), -40, None),
    # Far past every edge of the slide: the whole slide.
    ((1000, 500), (-5.0, -5.0, 20.0, 20.0), 40, (0, 0, 1000, 500)),
    # Wholly left of the slide: after the swap (-290, 0) clamps to nothing.
    ((1000, 500), (-0.5, 0.1, 0.2, 0.1), 10, None),
    # A thin box at the bottom edge, swapped past it, is clamped to the edge.
    ((1000, 500), (0.1, 0.96, 0.1, 0.04), -40, (140, 460, 160, 500)),
])
def test_crop_box_near_integer_boundaries(to_img, monkeypatch, size, target, padding, box):
    assert crop_boxes(to_img, monkeypatch, [(*target, 0)], size, padding) == ([] if box is None else [box])


class DiskFullImage(BoxRecorder):
    """A slide image whose cuts' saves write a few bytes, then find the disk full."""

    def save(self, path):
        super().save(path)
        with open(path, "wb") as partial:
            partial.write(b"GIF89a\x00")
        raise OSError(errno.ENOSPC, "No space left on device")


def test_a_failed_save_leaves_nothing_half_written(to_img, log, tmp_path, monkeypatch):
    """A cut is written beside its name: whose save fails leaves nothing, and
    an earlier cut at its name stays byte for byte."""
    fake = DiskFullImage((1000, 500))
    monkeypatch.setattr(to_img, "Image", fake)
    earlier = tmp_path / "img2_slide4.gif"
    Image.new("RGB", (8, 8), "red").save(earlier)
    earlier_bytes = earlier.read_bytes()
    targets = [(0, 0, 0.1, 0.1, 0), (0.5, 0.5, 0.1, 0.1, 1)]

    assert to_img.crop_slide_targets("slide.png", targets, str(tmp_path), 0, 1, 4) == ([], 3)
    assert fake.saved == [gif(tmp_path, 1, 4), gif(tmp_path, 2, 4)]
    assert [p.name for p in tmp_path.iterdir()] == ["img2_slide4.gif"]
    assert earlier.read_bytes() == earlier_bytes
    assert log.records == [("error", err_line(4, r, "[Errno 28] No space left on device")) for r in (1, 2)]


def test_a_cut_over_an_earlier_one_replaces_it_whole(to_img, log, tmp_path, monkeypatch):
    slide = tmp_path / "slide.png"
    Image.new("RGB", (100, 50), "blue").save(slide)
    out = tmp_path / "img"
    out.mkdir()
    earlier = out / "img1_slide2.gif"
    Image.new("RGB", (8, 8), "red").save(earlier)

    images, _ = to_img.crop_slide_targets(str(slide), [(0, 0, 0.5, 0.5, 0)], str(out), 0, 1, 2)
    assert images == [str(earlier)]
    assert [p.name for p in out.iterdir()] == ["img1_slide2.gif"]
    with Image.open(earlier) as cut:
        assert cut.size == (50, 25) and cut.format == "GIF"
    assert log.records == [("info", ok_line(2, 1, str(earlier)))]


class FailingSave(BoxRecorder):
    def save(self, path):
        raise OSError("disk full")


@pytest.mark.parametrize("name, replacement, image, outcome", [
    ("max", lambda low, value: 5, WritingRecorder, {"box": (5, 5, 100, 50)}),
    ("min", lambda high, value: 7, WritingRecorder, {"box": (0, 0, 7, 7)}),
    ("int", lambda value: 10, WritingRecorder, {"box": (5, 5, 15, 15), "padding": -5}),
    ("str", lambda path: "renamed.gif", WritingRecorder, {"saved": "renamed.gif"}),
    ("enumerate", lambda targets, start: [(9, t) for t in targets], WritingRecorder, {"region": 9}),
    ("Exception", ValueError, FailingSave, {"raises": OSError}),
])
def test_built_ins_are_looked_up_in_the_module_first(to_img, monkeypatch, tmp_path, name, replacement, image,
                                                     outcome):
    """A module attribute named like a built-in takes its place, as in Python code."""
    fake = image((100, 50))
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    monkeypatch.setattr(to_img, "Image", fake)
    monkeypatch.setattr(to_img, name, replacement, raising=False)
    logger = RecordingLog()
    padding = outcome.get("padding", 0)
    call = lambda: to_img.crop_slide_targets("slide.png", [(0, 0, 1, 1, 0)], "out", padding, 1, 1, logger)  # noqa: E731
    if "raises" in outcome:
        with pytest.raises(outcome["raises"]):
            call()
        return
    paths, _ = call()
    saved = outcome.get("saved", gif("out", 1, 1))
    assert paths == fake.saved == [saved]
    assert fake.boxes == [outcome.get("box", (0, 0, 100, 50))]
    assert logger.texts() == [ok_line(1, outcome.get("region", 1), saved)]


def test_handlers_see_the_handled_exception(to_img, tmp_path, monkeypatch):
    """As in an `except` clause: code called by the handler finds the error in sys.exc_info()."""
    seen = []

    class Logger:
        def error(self, text):
            seen.append(sys.exc_info()[1])

    unreadable = OSError("cannot open")

    class Unopenable:
        @staticmethod
        def open(path):
            raise unreadable

    monkeypatch.setattr(to_img, "Image", Unopenable)
    to_img.crop_slide_targets("x.png", [], str(tmp_path), 0, 1, 1, Logger())
    monkeypatch.setattr(to_img, "Image", FailingSave((10, 10)))
    to_img.crop_slide_targets("x.png", [(0, 0, 1, 1, 0)], str(tmp_path), 0, 1, 1, Logger())
    assert seen[0] is unreadable
    assert type(seen[1]) is OSError and str(seen[1]) == "disk full"
    assert sys.exc_info() == (None, None, None)
