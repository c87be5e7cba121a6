"""ToImgApp.export_slides_to_high_res_png against a recording stand-in for
PowerPoint's automation objects."""
from __future__ import annotations

import os
import types
from pathlib import Path

import pytest

TEMPLATE = "temp_full_slide_{idx}.png"


class Automation:
    """A recording PowerPoint: every call and attribute set lands in `calls`.

    `fail` maps an operation name ("CreateObject", "Open", "Slides",
    "Export", "Close", "Quit") to an exception to raise there; for "Slides"
    and "Export" it may be a dict {slide number: exception}.
    """

    def __init__(self, fail=None, write_files=True):
        self.calls: list[tuple] = []
        self.fail = fail or {}
        self.write_files = write_files

    def _maybe_fail(self, op, idx=None):
        exc = self.fail.get(op)
        if isinstance(exc, dict):
            exc = exc.get(idx)
        if exc is not None:
            raise exc

    def module(self):
        def create_object(*args, **kwargs):
            self.calls.append(("CreateObject", args, kwargs))
            self._maybe_fail("CreateObject")
            return App(self)

        return types.SimpleNamespace(client=types.SimpleNamespace(CreateObject=create_object))

    def names(self):
        return [c[0] for c in self.calls]


class App:
    def __init__(self, rec):
        object.__setattr__(self, "_rec", rec)
        object.__setattr__(self, "Presentations", Presentations(rec))

    def __setattr__(self, name, value):
        self._rec.calls.append(("set " + name, value))

    def Quit(self, *args, **kwargs):
        self._rec.calls.append(("Quit", args, kwargs))
        self._rec._maybe_fail("Quit")


class Presentations:
    def __init__(self, rec):
        self._rec = rec

    def Open(self, *args, **kwargs):
        self._rec.calls.append(("Open", args, kwargs))
        self._rec._maybe_fail("Open")
        return Deck(self._rec)


class Deck:
    def __init__(self, rec):
        self._rec = rec

    def Slides(self, *args, **kwargs):
        self._rec.calls.append(("Slides", args, kwargs))
        self._rec._maybe_fail("Slides", args[0])
        return Slide(self._rec, args[0])

    def Close(self, *args, **kwargs):
        self._rec.calls.append(("Close", args, kwargs))
        self._rec._maybe_fail("Close")


class Slide:
    def __init__(self, rec, idx):
        self._rec = rec
        self._idx = idx

    def Export(self, *args, **kwargs):
        self._rec.calls.append(("Export", args, kwargs))
        self._rec._maybe_fail("Export", self._idx)
        if self._rec.write_files:
            Path(args[0]).write_bytes(b"png")


@pytest.fixture
def app(to_img):
    return to_img.ToImgApp({"config": {"scale_width": 1234}})


@pytest.fixture
def powerpoint(to_img, monkeypatch, tmp_path):
    """Working directory tmp_path; `to_img.comtypes` replaced by a recorder."""
    monkeypatch.chdir(tmp_path)
    rec = Automation()
    monkeypatch.setattr(to_img, "comtypes", rec.module())
    return rec


def test_call_sequence_and_arguments(app, powerpoint, log, tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "deck.pptx").write_bytes(b"")
    result = app.export_slides_to_high_res_png("sub/../deck.pptx", [2, 5], TEMPLATE)

    deck_abs = str((tmp_path / "deck.pptx").resolve())
    assert powerpoint.calls == [
        ("CreateObject", ("Powerpoint.Application",), {}),
        ("set Visible", 1),
        ("Open", (deck_abs,), {}),
        ("Slides", (2,), {}),
        ("Export", (str(tmp_path.resolve() / "temp_full_slide_2.png"), "PNG"), {"ScaleWidth": 1234}),
        ("Slides", (5,), {}),
        ("Export", (str(tmp_path.resolve() / "temp_full_slide_5.png"), "PNG"), {"ScaleWidth": 1234}),
        ("Close", (), {}),
        ("Quit", (), {}),
    ]
    visible = powerpoint.calls[1][1]
    assert type(visible) is int
    assert type(powerpoint.calls[2][1][0]) is str

    assert result == {2: "temp_full_slide_2.png", 5: "temp_full_slide_5.png"}
    assert list(result) == [2, 5]
    assert sorted(p.name for p in tmp_path.glob("*.png")) == ["temp_full_slide_2.png", "temp_full_slide_5.png"]
    assert log.records == [
        ("info", "✅ 已將第 2 頁簡報匯出為高解析度全圖: temp_full_slide_2.png"),
        ("info", "✅ 已將第 5 頁簡報匯出為高解析度全圖: temp_full_slide_5.png"),
    ]


def test_scale_width_passed_unchanged(to_img, powerpoint, log):
    app = to_img.ToImgApp({"config": {"scale_width": "wide"}})
    app.export_slides_to_high_res_png("deck.pptx", [1], TEMPLATE)
    export = [c for c in powerpoint.calls if c[0] == "Export"][0]
    assert export[2] == {"ScaleWidth": "wide"}


def test_keyword_arguments_and_absolute_template(app, powerpoint, log, tmp_path):
    out = tmp_path / "elsewhere"
    out.mkdir()
    template = str(out / "s{idx}.png")
    result = app.export_slides_to_high_res_png(pptx_path="d.pptx", slide_indices=(3,), output_template=template)
    assert result == {3: str(out / "s3.png")}
    assert (out / "s3.png").exists()


def test_empty_slide_list_still_opens_closes_and_quits(app, powerpoint, log):
    assert app.export_slides_to_high_res_png("deck.pptx", [], TEMPLATE) == {}
    assert powerpoint.names() == ["CreateObject", "set Visible", "Open", "Close", "Quit"]
    assert log.records == []


def numbers_then_error():
    yield 1
    raise LookupError("bad list")


OPENED = ["CreateObject", "set Visible", "Open"]


def exported_line(n):
    return f"✅ 已將第 {n} 頁簡報匯出為高解析度全圖: temp_full_slide_{n}.png"


@pytest.mark.parametrize("fail, slides, template, raised, between, exported", [
    pytest.param({"Export": {2: RuntimeError("render failed")}}, [1, 2, 3], TEMPLATE, RuntimeError,
                 ["Slides", "Export", "Slides", "Export"], [1], id="second-of-three-exports"),
    pytest.param({"Slides": {9: IndexError("no slide 9")}}, [1, 9], TEMPLATE, IndexError,
                 ["Slides", "Export", "Slides"], [1], id="slide-lookup"),
    # Slides(1) is looked up before the template is filled in.
    pytest.param({}, [1, 2], "slide_{idx}_{name}.png", KeyError, ["Slides"], [], id="template-with-other-field"),
    pytest.param({"Export": {1: KeyboardInterrupt()}}, [1, 2], TEMPLATE, KeyboardInterrupt,
                 ["Slides", "Export"], [], id="keyboard-interrupt"),
    pytest.param({}, numbers_then_error, TEMPLATE, LookupError, ["Slides", "Export"], [1], id="slide-list-iterator"),
])
def test_failure_in_the_loop_closes_and_quits(app, powerpoint, log, tmp_path, fail, slides, template, raised,
                                              between, exported):
    powerpoint.fail = fail
    with pytest.raises(raised):
        app.export_slides_to_high_res_png("deck.pptx", slides() if callable(slides) else slides, template)
    assert powerpoint.names() == [*OPENED, *between, "Close", "Quit"]
    assert sorted(p.name for p in tmp_path.glob("*.png")) == [f"temp_full_slide_{n}.png" for n in exported]
    assert log.records == [("info", exported_line(n)) for n in exported]


@pytest.mark.parametrize("where", ["CreateObject", "Open"])
def test_failure_before_deck_is_open_skips_close_and_quit(app, powerpoint, log, where):
    powerpoint.fail = {where: OSError("cannot open")}
    with pytest.raises(OSError, match="cannot open"):
        app.export_slides_to_high_res_png("missing.pptx", [1], TEMPLATE)
    assert "Close" not in powerpoint.names()
    assert "Quit" not in powerpoint.names()


@pytest.mark.parametrize("where, tail", [("Close", ["Close"]), ("Quit", ["Close", "Quit"])])
@pytest.mark.parametrize("export_fails", [False, True], ids=["normal-path", "export-failed"])
def test_clean_up_error_propagates_and_replaces_a_leaving_error(app, powerpoint, log, where, tail, export_fails):
    """A failing Close skips Quit; the clean-up's error is the one raised,
    with the export's error (if any) as its context."""
    leaving = RuntimeError("export broke") if export_fails else None
    powerpoint.fail = {where: OSError(f"{where} broke")}
    if leaving is not None:
        powerpoint.fail["Export"] = {1: leaving}
    with pytest.raises(OSError, match=f"{where} broke") as info:
        app.export_slides_to_high_res_png("deck.pptx", [1], TEMPLATE)
    assert info.value.__context__ is leaving
    assert powerpoint.names() == [*OPENED, "Slides", "Export", *tail]


def test_log_failure_ends_loop_and_cleans_up(app, powerpoint, monkeypatch, to_img):
    class BrokenLog:
        def info(self, text):
            raise RuntimeError("log broke")

    monkeypatch.setattr(to_img, "log", BrokenLog())
    with pytest.raises(RuntimeError, match="log broke"):
        app.export_slides_to_high_res_png("deck.pptx", [1, 2], TEMPLATE)
    assert powerpoint.names().count("Export") == 1
    assert powerpoint.names()[-2:] == ["Close", "Quit"]


def test_real_stand_in_exports_builtin(app, to_img, monkeypatch, tmp_path, log):
    """The installed PowerPoint stand-in, driven by the method, writes PNGs of the set width."""
    if os.name == "nt":
        pytest.skip("real PowerPoint on Windows")
    from PIL import Image

    from tests.helpers.decks import Box, DeckLayout, build_deck

    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    monkeypatch.chdir(tmp_path)
    build_deck(tmp_path / "d.pptx", DeckLayout(slides=[[Box("rect", 0, 0, 1000000, 1000000)]] * 2))
    result = app.export_slides_to_high_res_png("d.pptx", [2], TEMPLATE)
    assert result == {2: "temp_full_slide_2.png"}
    with Image.open(tmp_path / "temp_full_slide_2.png") as img:
        assert img.size[0] == 1234


def test_methods_of_a_dictless_class_are_called_afresh_after_a_change(app, powerpoint, log, to_img, monkeypatch):
    """A method found once on a class without instance dicts is remembered per class version:
    replacing it on the class, or a subclass overriding it, is seen at the next call."""

    class SlottedPath:
        __slots__ = ("text",)

        def __init__(self, text):
            self.text = str(text)

        def resolve(self):
            return "/first/" + self.text

    class Overriding(SlottedPath):
        __slots__ = ()

        def resolve(self):
            return "/override/" + self.text

    def exported():
        app.export_slides_to_high_res_png("deck.pptx", [1], TEMPLATE)
        opened = [c[1][0] for c in powerpoint.calls if c[0] == "Open"]
        written = [c[1][0] for c in powerpoint.calls if c[0] == "Export"]
        powerpoint.calls.clear()
        return opened + written

    powerpoint.write_files = False
    monkeypatch.setattr(to_img, "Path", SlottedPath)
    assert exported() == ["/first/deck.pptx", "/first/temp_full_slide_1.png"]
    assert exported() == ["/first/deck.pptx", "/first/temp_full_slide_1.png"]
    SlottedPath.resolve = lambda self: "/second/" + self.text
    assert exported() == ["/second/deck.pptx", "/second/temp_full_slide_1.png"]
    monkeypatch.setattr(to_img, "Path", Overriding)
    assert exported() == ["/override/deck.pptx", "/override/temp_full_slide_1.png"]
    del Overriding.resolve
    assert exported() == ["/second/deck.pptx", "/second/temp_full_slide_1.png"]
    SlottedPath.resolve = staticmethod(lambda: "/static")  # not a method: called as the attribute it is
    assert exported() == ["/static", "/static"]
    assert exported() == ["/static", "/static"]


@pytest.mark.parametrize("change, expected", [
    (lambda indices: indices.append(7), [1, 2, 7]),  # grown while walked: the new item is exported too
    (lambda indices: indices.pop(), [1]),  # shortened: the loop stops early
])
def test_slide_list_changed_during_the_loop_is_walked_as_a_for_loop_walks_it(app, powerpoint, log, monkeypatch,
                                                                             change, expected):
    indices = [1, 2]
    original = Deck.Slides

    def slides(self, idx):
        if idx == 1:
            change(indices)
        return original(self, idx)

    monkeypatch.setattr(Deck, "Slides", slides)
    assert list(app.export_slides_to_high_res_png("deck.pptx", indices, TEMPLATE)) == expected
