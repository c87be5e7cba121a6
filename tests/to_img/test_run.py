"""ToImgApp.run on real decks, rendered by the built-in renderer of the
PowerPoint stand-in, with the presentation picked through a recording fileIO."""
from __future__ import annotations

import gc
import os
import sys
from pathlib import Path

import pytest
from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor

from tests.helpers.decks import Box, DeckLayout, build_deck
from tests.helpers.doubles import PickingFileIO, RecordingLog, cut_name

pytestmark = pytest.mark.skipif(os.name == "nt", reason="the built-in renderer is the non-Windows stand-in")

EMU_PER_PX = 12192000 // 960  # at scale_width 960 on a 16:9 slide
KW = "crop_region"

RED, GREEN, BLUE, YELLOW, MAGENTA, CYAN = (
    (220, 30, 30), (30, 180, 60), (30, 60, 220), (240, 200, 20), (200, 30, 200), (20, 200, 200)
)


def px(n):
    return n * EMU_PER_PX


def marked(left, top, width, height, color, text=KW + " here"):
    return Box("rect", px(left), px(top), px(width), px(height), text=text, color=color)


def build_solid_deck(path: Path, slides) -> Path:
    """A deck whose keyword rectangles write their text in their own fill
    colour, so that every pixel inside a rectangle is that colour."""
    build_deck(path, DeckLayout(slides=slides))
    prs = Presentation(path)
    for slide, boxes in zip(prs.slides, slides):
        for shape, box in zip(slide.shapes, boxes):
            if box.kind == "rect" and box.text:
                for paragraph in shape.text_frame.paragraphs:
                    for run in paragraph.runs:
                        run.font.color.rgb = RGBColor(*box.color)
    prs.save(path)
    return path


# Slide 1: two targets; slide 2: three targets, plus shapes without the keyword.
TWO_AND_THREE = [
    [marked(40, 40, 240, 160, RED), Box("rect", px(400), px(40), px(200), px(100), color=CYAN),
     marked(600, 300, 300, 200, GREEN)],
    [marked(20, 20, 200, 200, BLUE), Box("text", px(300), px(20), px(200), px(60), text="no mark"),
     marked(300, 250, 250, 150, YELLOW), marked(650, 100, 260, 380, MAGENTA)],
]
COLOURS = [RED, GREEN, BLUE, YELLOW, MAGENTA]


@pytest.fixture
def work(tmp_path, monkeypatch, to_img, log):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    return tmp_path


def pick(monkeypatch, to_img, choice):
    fio = PickingFileIO(to_img.fileIO, choice)
    monkeypatch.setattr(to_img, "fileIO", fio)
    return fio


def make_app(to_img, **settings):
    config = {"scale_width": 960}
    config.update(settings)
    return to_img.ToImgApp({"config": config})


@pytest.fixture
def no_powerpoint(monkeypatch, to_img):
    """A comtypes whose CreateObject records being called and then fails."""
    started = []

    class Client:
        @staticmethod
        def CreateObject(*args):
            started.append(args)
            raise AssertionError("PowerPoint must not be started")

    class Module:
        client = Client

    monkeypatch.setattr(to_img, "comtypes", Module)
    return started


def temp_images(folder: Path):
    return sorted(p.name for p in folder.glob("temp_full_slide_*.png"))


@pytest.mark.parametrize("choice", [[], None])
def test_nothing_chosen(work, monkeypatch, to_img, log, no_powerpoint, choice):
    build_solid_deck(work / "deck.pptx", TWO_AND_THREE)
    fio = pick(monkeypatch, to_img, choice)
    assert make_app(to_img).run() == (False, "未選取任何有效簡報檔案，結束執行。")
    assert log.records == [
        ("info", "✅ 🚀 Starting ToImg process. Please select a PowerPoint file."),
        ("warning", "⚠️ 未選取任何有效簡報檔案，結束執行。"),
    ]
    assert fio.names() == ["scan_and_select_files"]
    assert no_powerpoint == []


def test_scan_arguments_and_unguarded_choice(work, monkeypatch, to_img, log):
    class Refused(Exception):
        pass

    calls = []

    def scan(*args, **kwargs):
        calls.append((args, kwargs))
        raise Refused("no console")

    fio = pick(monkeypatch, to_img, [])
    fio.scan_and_select_files = scan
    with pytest.raises(Refused):
        make_app(to_img).run()
    assert calls == [(("./",), {"extensions": [".pptx"], "recursive": False, "label": "簡報檔案", "logger": log})]


def test_no_valid_slide(work, monkeypatch, to_img, log, no_powerpoint):
    build_solid_deck(work / "deck.pptx", TWO_AND_THREE)
    fio = pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    result = make_app(to_img, target_slides="7, 9", output_dir="./out").run()
    assert result == (False, "沒有指定 any 有效的投影片頁碼，結束執行。")
    assert log.texts("warning")[-1] == "⚠️ 沒有指定 any 有效的投影片頁碼，結束執行。"
    assert "✅ 📊 簡報檔案共有 2 頁" in log.texts("info")
    assert no_powerpoint == []
    assert "setup_output_dir" not in fio.names()
    assert not (work / "out").exists()


def test_two_slides_five_targets(work, monkeypatch, to_img, log):
    build_solid_deck(work / "deck.pptx", TWO_AND_THREE)
    fio = pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    app = make_app(to_img, output_dir="./img")
    success, msg = app.run()

    assert (success, msg) == (True, "ToImg executed successfully. Processed 5 target images.")
    names = ["img1_slide1.gif", "img2_slide1.gif", "img3_slide2.gif", "img4_slide2.gif", "img5_slide2.gif"]
    expected_paths = [str(Path("./img") / n) for n in names]
    assert sorted(p.name for p in (work / "img").iterdir()) == names
    assert temp_images(work) == []

    # The preview goes to the working directory, whatever the output directory.
    content = "\n".join(to_img.generate_preview_content(expected_paths))
    assert (work / "img_previous.md").read_text(encoding="utf-8") == content
    assert "![img5_slide2.gif](img/img5_slide2.gif)" in content.splitlines()

    assert fio.calls == [
        ("scan_and_select_files", ("./",),
         {"extensions": [".pptx"], "recursive": False, "label": "簡報檔案", "logger": log}),
        ("setup_output_dir", ("./img",), {"logger": log}),
        ("save_local_file_content", ("img_previous.md", content), {"label": "預覽文件", "logger": log}),
    ]
    infos = log.texts("info")
    expected_order = [
        "✅ 🚀 Starting ToImg process. Please select a PowerPoint file.",
        "✅ 📊 簡報檔案共有 2 頁",
        "✅ 🎯 預計處理投影片頁碼: [1, 2]",
        "✅ 已將第 1 頁簡報匯出為高解析度全圖: temp_full_slide_1.png",
        "✅ 已將第 2 頁簡報匯出為高解析度全圖: temp_full_slide_2.png",
        "✅ 正在處理第 1 頁 ---",
        "✅ 正在處理第 2 頁 ---",
        "🎉 【預覽生成成功】已將影像連結寫入: img_previous.md",
        "🎉 ToImg executed successfully. Processed 5 target images.",
    ]
    positions = [infos.index(line) for line in expected_order]
    assert positions == sorted(positions)
    assert log.texts("error") == []

    # Each GIF is the inside of its marked rectangle: one solid colour.
    for name, colour in zip(names, COLOURS):
        with Image.open(work / "img" / name) as gif:
            rgb = gif.convert("RGB")
            assert rgb.getcolors() == [(rgb.width * rgb.height, colour)], name


def test_gif_geometry_follows_padding(work, monkeypatch, to_img, log):
    """Padding 0 keeps the whole box; the rectangle's own edges are the GIF's edges."""
    build_solid_deck(work / "deck.pptx", [[marked(100, 100, 300, 200, RED)]])
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    assert make_app(to_img, padding=0).run()[0] is True
    with Image.open(work / "img" / "img1_slide1.gif") as gif:
        assert gif.size == (300, 200)
        rgb = gif.convert("RGB")
        count, colour = max(rgb.getcolors())
        assert colour == RED and count > 0.95 * 300 * 200


def test_no_slide_with_keyword(work, monkeypatch, to_img, log):
    build_deck(work / "plain.pptx", DeckLayout(slides=[[Box("text", 0, 0, px(200), px(50), text="nothing")]] * 2))
    fio = pick(monkeypatch, to_img, [("./plain.pptx", "plain.pptx")])
    assert make_app(to_img).run() == (True, "ToImg executed successfully. Processed 0 target images.")
    not_found = "在投影片中找不到任何包含關鍵字 'crop_region' 的物件！"
    assert log.texts("error") == [
        f"❌ 處理第 1 頁時發生錯誤: {not_found}",
        f"❌ 處理第 2 頁時發生錯誤: {not_found}",
    ]
    assert temp_images(work) == []
    assert not (work / "img_previous.md").exists()
    assert "save_local_file_content" not in fio.names()
    assert not any("預覽" in t for t in log.texts())


def test_failed_cut_uses_its_number(work, monkeypatch, to_img, log):
    """The second cut of slide 1 cannot be saved (disk full)."""
    build_solid_deck(work / "deck.pptx", TWO_AND_THREE)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    real_image = to_img.Image

    class FullDisk:
        def __init__(self, image):
            self._image = image

        def save(self, target, *args, **kwargs):
            if Path(cut_name(target)).name == "img2_slide1.gif":
                raise OSError(28, "No space left on device")
            return self._image.save(target, *args, **kwargs)

    class Slide:
        def __init__(self, image):
            self._image = image
            self.size = image.size

        def crop(self, box):
            return FullDisk(self._image.crop(box))

    class ImageModule:
        @staticmethod
        def open(path):
            return Slide(real_image.open(path))

    monkeypatch.setattr(to_img, "Image", ImageModule)
    assert make_app(to_img).run() == (True, "ToImg executed successfully. Processed 5 target images.")
    written = ["img1_slide1.gif", "img3_slide2.gif", "img4_slide2.gif", "img5_slide2.gif"]
    assert sorted(p.name for p in (work / "img").iterdir()) == written
    preview = (work / "img_previous.md").read_text(encoding="utf-8")
    assert "img2_slide1.gif" not in preview and "#### img3_slide2.gif" in preview
    assert log.texts("error") == ["❌ 裁切第 1 頁區域 2 時發生錯誤: [Errno 28] No space left on device"]
    assert temp_images(work) == []


def test_unreadable_presentation(work, monkeypatch, to_img, log, no_powerpoint):
    (work / "broken.pptx").write_bytes(b"this is not a zip file")
    pick(monkeypatch, to_img, [("./broken.pptx", "broken.pptx")])
    with pytest.raises(Exception) as reader:
        Presentation("./broken.pptx")
    msg = f"運行發生全域錯誤: {reader.value}"
    assert make_app(to_img).run() == (False, msg)
    assert log.texts("error") == [f"❌ {msg}"]
    assert no_powerpoint == []


def three_slide_deck(work):
    slides = [[marked(40, 40, 240, 160, c)] for c in (RED, GREEN, BLUE)]
    return build_solid_deck(work / "deck.pptx", slides)


def test_undeletable_image_ends_run(work, monkeypatch, to_img, log):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])

    class HeldPath(type(Path())):
        def unlink(self, missing_ok=False):
            if self.name == "temp_full_slide_1.png":
                raise PermissionError(13, "held open by another program", str(self))
            return super().unlink(missing_ok)

    monkeypatch.setattr(to_img, "Path", HeldPath)
    success, msg = make_app(to_img).run()
    assert success is False
    assert msg.startswith("運行發生全域錯誤: ") and "held open by another program" in msg
    assert log.texts("error") == [f"❌ {msg}"]
    # Slide 1 was cut; slides 2 and 3 never processed and keep their images.
    assert sorted(p.name for p in (work / "img").iterdir()) == ["img1_slide1.gif"]
    assert temp_images(work) == ["temp_full_slide_1.png", "temp_full_slide_2.png", "temp_full_slide_3.png"]
    assert not (work / "img_previous.md").exists()
    assert "✅ 正在處理第 2 頁 ---" not in log.texts("info")


def test_missing_exported_image_skips_slide(work, monkeypatch, to_img, log):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])

    class HiddenPath(type(Path())):
        def exists(self, **kwargs):
            return self.name != "temp_full_slide_2.png" and super().exists(**kwargs)

    monkeypatch.setattr(to_img, "Path", HiddenPath)
    assert make_app(to_img).run() == (True, "ToImg executed successfully. Processed 2 target images.")
    assert log.texts("warning") == ["⚠️ 找不到第 2 頁的簡報匯出圖片，略過該頁。"]
    assert sorted(p.name for p in (work / "img").iterdir()) == ["img1_slide1.gif", "img2_slide3.gif"]
    # Nothing is deleted on the skip path.
    assert temp_images(work) == ["temp_full_slide_2.png"]


def test_keyboard_interrupt_in_slide_step(work, monkeypatch, to_img, log):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    real_crop = to_img.crop_slide_targets

    def crop(**kwargs):
        if kwargs["slide_idx"] == 2:
            raise KeyboardInterrupt
        return real_crop(**kwargs)

    monkeypatch.setattr(to_img, "crop_slide_targets", crop)
    with pytest.raises(KeyboardInterrupt):
        make_app(to_img).run()
    # Slide 2's image is deleted on the way out; slide 3's stays.
    assert temp_images(work) == ["temp_full_slide_3.png"]
    assert log.texts("error") == []
    assert not (work / "img_previous.md").exists()


@pytest.mark.parametrize(
    "outcome, error",
    [
        pytest.param(("a", "b", "c"), None, id="three-items"),
        pytest.param(("a",), None, id="one-item"),
        pytest.param(RuntimeError("crop broke"), "crop broke", id="raises"),
    ],
)
def test_per_slide_failure_is_logged_and_loop_goes_on(work, monkeypatch, to_img, log, outcome, error):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    real_crop = to_img.crop_slide_targets

    def crop(**kwargs):
        if kwargs["slide_idx"] == 2:
            if isinstance(outcome, Exception):
                raise outcome
            return outcome
        return real_crop(**kwargs)

    if error is None:  # the interpreter's own unpacking error
        with pytest.raises(ValueError) as python:
            first, second = outcome
        error = str(python.value)
    monkeypatch.setattr(to_img, "crop_slide_targets", crop)
    # Slide 2 adds nothing: slide 3 gets image number 2.
    assert make_app(to_img).run() == (True, "ToImg executed successfully. Processed 2 target images.")
    assert log.texts("error") == [f"❌ 處理第 2 頁時發生錯誤: {error}"]
    assert sorted(p.name for p in (work / "img").iterdir()) == ["img1_slide1.gif", "img2_slide3.gif"]
    assert temp_images(work) == []


def test_export_failure_is_a_run_error(work, monkeypatch, to_img, log):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    monkeypatch.setenv("ZANDREL_RENDERER", "no-such-renderer")
    success, msg = make_app(to_img).run()
    assert success is False and msg.startswith("運行發生全域錯誤: ")
    assert log.texts("error") == [f"❌ {msg}"]
    assert not (work / "img_previous.md").exists()


def test_deletion_error_replaces_a_leaving_interrupt(work, monkeypatch, to_img, log):
    """As a `finally` would: the delete's error takes the interrupt's place
    (carrying it as context) and then ends the run like any other error."""
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])

    def crop(**kwargs):
        raise KeyboardInterrupt

    class HeldPath(type(Path())):
        def unlink(self, missing_ok=False):
            raise PermissionError(13, "held open", str(self))

    monkeypatch.setattr(to_img, "crop_slide_targets", crop)
    monkeypatch.setattr(to_img, "Path", HeldPath)
    success, msg = make_app(to_img).run()
    assert success is False
    assert msg == "運行發生全域錯誤: [Errno 13] held open: 'temp_full_slide_1.png'"
    assert temp_images(work) == ["temp_full_slide_1.png", "temp_full_slide_2.png", "temp_full_slide_3.png"]


@pytest.fixture
def collections():
    """The garbage collections made while the test runs, as (generation, collector enabled) pairs."""
    made = []

    def record(phase, info):
        if phase == "start":
            made.append((info["generation"], gc.isenabled()))

    gc.callbacks.append(record)
    yield made
    gc.callbacks.remove(record)


@pytest.fixture
def threshold():
    """Sets the collector's young-generation threshold for the test."""
    saved = gc.get_threshold()
    yield lambda first: gc.set_threshold(first, *saved[1:])
    gc.set_threshold(*saved)


@pytest.mark.parametrize("interrupt", [False, True], ids=["returns", "interrupted"])
def test_slide_loop_collects_the_young_generations_after_each_slide(
    work, monkeypatch, to_img, log, collections, threshold, interrupt
):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    real_crop = to_img.crop_slide_targets
    enabled_in_loop = []

    def crop(**kwargs):
        enabled_in_loop.append(gc.isenabled())
        collections.append("slide")
        if interrupt and kwargs["slide_idx"] == 2:
            raise KeyboardInterrupt
        return real_crop(**kwargs)

    monkeypatch.setattr(to_img, "crop_slide_targets", crop)
    threshold(1)  # every slide leaves more than one new object behind
    gc.set_threshold(1, 10**9)  # the automatic collector never reaches generation 1 itself
    if interrupt:
        with pytest.raises(KeyboardInterrupt):
            make_app(to_img).run()
    else:
        assert make_app(to_img).run()[0] is True
    assert gc.isenabled()
    # The code the loop calls finds the collector as the caller left it.
    assert enabled_in_loop == [True] * (2 if interrupt else 3)
    # A collection of generations 0 and 1 after each finished slide.
    events = [c for c in collections if c == "slide" or c == (1, True)]
    events = [e for i, e in enumerate(events) if i == 0 or e != events[i - 1]]
    assert events[events.index("slide"):] == ["slide", (1, True)] * (1 if interrupt else 3) + (
        ["slide"] if interrupt else [])


def test_a_collector_switched_off_during_the_loop_stays_off(work, monkeypatch, to_img, log, collections):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    real_crop = to_img.crop_slide_targets

    def crop(**kwargs):
        if kwargs["slide_idx"] == 1:
            gc.disable()
        return real_crop(**kwargs)

    monkeypatch.setattr(to_img, "crop_slide_targets", crop)
    try:
        assert make_app(to_img).run()[0] is True
        assert not gc.isenabled()
    finally:
        gc.enable()
    assert [c for c in collections if not c[1]] == []


def test_slides_that_leave_little_garbage_are_not_collected(work, monkeypatch, to_img, log, collections, threshold):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    threshold(10**9)
    assert make_app(to_img).run()[0] is True
    assert [c for c in collections if c[0] == 1] == []  # only one scheduled before may run


def test_collector_left_off_by_the_caller_stays_off_and_nothing_is_collected(work, monkeypatch, to_img, log,
                                                                             collections):
    three_slide_deck(work)
    pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    gc.disable()
    try:
        assert make_app(to_img).run()[0] is True
        assert not gc.isenabled()
    finally:
        gc.enable()
    assert [c for c in collections if not c[1]] == []


def test_handlers_and_the_deletion_see_the_handled_exception(work, monkeypatch, to_img):
    """The per-slide and whole-run handlers, and the deletion that runs as a
    `finally`, find the exception being handled in sys.exc_info()."""
    three_slide_deck(work)
    fio = pick(monkeypatch, to_img, [("./deck.pptx", "deck.pptx")])
    seen = []

    class Log(RecordingLog):
        def error(self, text):
            seen.append(("error", sys.exc_info()[1]))

    class WatchedPath(type(Path())):
        def unlink(self, missing_ok=False):
            seen.append(("unlink", sys.exc_info()[1]))
            return super().unlink(missing_ok)

    slide_failure, run_failure, interrupt = RuntimeError("crop broke"), OSError("no room for img"), KeyboardInterrupt()
    raised = [slide_failure]

    def crop(**kwargs):
        raise raised[0]

    def setup_output_dir(*args, **kwargs):
        raise run_failure

    monkeypatch.setattr(to_img, "log", Log())
    monkeypatch.setattr(to_img, "Path", WatchedPath)
    monkeypatch.setattr(to_img, "crop_slide_targets", crop)
    make_app(to_img, target_slides="1").run()
    # Handled by then: the deletion after the handler sees nothing in flight.
    assert seen == [("error", slide_failure), ("unlink", None)]
    del seen[:]
    raised[0] = interrupt
    with pytest.raises(KeyboardInterrupt):
        make_app(to_img, target_slides="2").run()
    assert seen == [("unlink", interrupt)]
    del seen[:]
    monkeypatch.setattr(fio, "setup_output_dir", setup_output_dir)
    assert make_app(to_img).run()[0] is False
    assert seen == [("error", run_failure)]
    assert sys.exc_info() == (None, None, None)
