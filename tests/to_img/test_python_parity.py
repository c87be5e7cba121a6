"""The compiled module behaves as the same code written in Python would, in the
corners where C++ does not get it for free: the exception being handled while a
handler or a clean-up runs, `isinstance` for integers, attribute reads through `self`,
built-in names looked up through the module's globals, and functions that
pickle and copy by reference.

Each test runs the module and a small plain-Python function doing the same
thing under the same fakes, and compares what the two did.
"""

from __future__ import annotations

import builtins
import copy
import enum
import gc
import pickle
import sys
import types
from pathlib import Path

import pytest

import zandrel  # noqa: F401  (first: off Windows it lets `import comtypes` reach the stand-in)

# The plain-Python versions of the module's functions, imported once zandrel is.
from tests.helpers import python_equivalent
from tests.helpers.outcomes import Boom, chain, outcome, raiser

py_parse = python_equivalent.ToImgApp.parse_slide_indices
py_find = python_equivalent.ToImgApp.get_target_shapes_bbox_ratios
py_export = python_equivalent.ToImgApp.export_slides_to_high_res_png
py_crop = python_equivalent.crop_slide_targets

# ---- shared helpers ------------------------------------------------------------


class LogFailure(Exception):
    """What a logger raises when it fails inside a handler."""


class WatchingLog:
    """A logger that notes the exception being handled (sys.exc_info) at each
    call and, if asked, raises LogFailure from its first call at one level."""

    def __init__(self, fail_at=None):
        self.records = []
        self.fail_at = fail_at

    def _log(self, level, text):
        self.records.append((level, chain(sys.exc_info()[1])))
        if level == self.fail_at:
            self.fail_at = None
            raise LogFailure(f"{level} failed")

    def info(self, text):
        self._log("info", text)

    def warning(self, text):
        self._log("warning", text)

    def error(self, text):
        self._log("error", text)

    def seen(self, progress=True):
        """Every warning and error, and (with `progress`) any info call made
        while an exception was being handled."""
        return [(level, links) for level, links in self.records if level != "info" or (progress and links)]


# ---- exception handlers: what a handler's callees see -------------------------------------
#
# Each case arranges the module so that one of its handlers catches Boom (or
# int()'s ValueError), and gives a plain-Python function with the same handler
# structure around the same failure. Both get their own WatchingLog.

SUCCESS = "ToImg executed successfully. Processed 0 target images."


class RunFileIO:
    @staticmethod
    def scan_and_select_files(*args, **kwargs):
        return [["deck.pptx"]]

    @staticmethod
    def setup_output_dir(*args, **kwargs):
        return None

    @staticmethod
    def save_local_file_content(*args, **kwargs):
        return None


def run_app(env, log, failing_step):
    """A one-slide run whose slide image exists; `failing_step` is either
    'presentation' (the whole-run handler) or 'targets' (the per-slide one)."""
    to_img, monkeypatch, tmp_path = env
    monkeypatch.chdir(tmp_path)
    png = tmp_path / "temp_full_slide_1.png"
    png.write_bytes(b"png")
    monkeypatch.setattr(to_img, "log", log)
    monkeypatch.setattr(to_img, "fileIO", RunFileIO)
    if failing_step == "presentation":
        monkeypatch.setattr(to_img, "Presentation", raiser(Boom("unreadable deck")))
    else:
        monkeypatch.setattr(to_img, "Presentation", lambda path: types.SimpleNamespace(slides=[object()]))
    app = to_img.ToImgApp({})
    app.export_slides_to_high_res_png = lambda *args: {1: str(png)}
    app.get_target_shapes_bbox_ratios = raiser(Boom("no target"))
    return app.run


def python_run_slide(log):
    try:
        try:
            raise Boom("no target")
        except Exception as e:
            log.error(f"❌ 處理第 1 頁時發生錯誤: {e}")
        log.info(f"🎉 {SUCCESS}")
        return True, SUCCESS
    except Exception as e:
        msg = f"運行發生全域錯誤: {e}"
        log.error(f"❌ {msg}")
        return False, msg


def python_run_global(log):
    try:
        raise Boom("unreadable deck")
    except Exception as e:
        msg = f"運行發生全域錯誤: {e}"
        log.error(f"❌ {msg}")
        return False, msg


class FakeImage:
    """Image as the module sees it: `open` gives a 100 x 100 image whose cuts
    save through `saves`, one per cut, in order."""

    def __init__(self, saves=(), open_error=None):
        self.saves = list(saves)
        self.open_error = open_error

    def open(self, path):
        if self.open_error is not None:
            raise self.open_error
        return self

    size = (100, 100)

    def crop(self, box):
        return types.SimpleNamespace(save=self.saves.pop(0))


def write_file(path):
    """A cut's save that writes its file, as Pillow's does."""
    Path(path).write_bytes(b"GIF89a")


def crop_open_case(env, log):
    to_img, monkeypatch, tmp_path = env
    monkeypatch.setattr(to_img, "Image", FakeImage(open_error=Boom("not an image")))
    return lambda: to_img.crop_slide_targets("s.png", [], str(tmp_path), 0, 1, 1, log)


def python_crop_open(log):
    try:
        raise Boom("not an image")
    except Exception as e:
        log.error(f"❌ 無法讀取投影片圖片 s.png: {e}")
        return [], 1


def crop_target_case(env, log):
    """Two targets: the first save fails, the second succeeds."""
    to_img, monkeypatch, tmp_path = env
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    monkeypatch.setattr(to_img, "Image", FakeImage(saves=[raiser(Boom("disk full")), write_file]))
    box = (0.1, 0.1, 0.5, 0.5, 0)
    return lambda: to_img.crop_slide_targets("s.png", [box, box], "out", 0, 1, 1, log)


def python_crop_target(log):
    saves = [raiser(Boom("disk full")), write_file]
    cropped = []
    for r_idx, save in enumerate(saves, 1):
        final_crop_img = str(Path("out") / f"img{r_idx}_slide1.gif")
        try:
            save(final_crop_img)
            cropped.append(final_crop_img)
            log.info(f"🎉 【第 1 頁區域 {r_idx} 裁切成功】已儲存為: {final_crop_img}")
        except Exception as e:
            log.error(f"❌ 裁切第 1 頁區域 {r_idx} 時發生錯誤: {e}")
    return cropped, 3


def parse_case(env, log):
    to_img, monkeypatch, _ = env
    monkeypatch.setattr(to_img, "log", log)
    return lambda: to_img.ToImgApp({}).parse_slide_indices("x,9,2", 5)


def python_parse(log):
    indices = []
    for part in "x,9,2".split(","):
        try:
            val = int(part)
        except ValueError:
            log.warning(f"⚠️ 無法解析的頁碼格式: '{part}'，已略過。")
            continue
        if 1 <= val <= 5:
            indices.append(val)
        else:
            log.warning(f"⚠️ 頁碼 {val} 超出投影片總頁數範圍 (1~5)，已略過。")
    return sorted(set(indices))


# (id, arrange(env, log) -> call, plain-Python function of log, level the handler logs at)
HANDLERS = [
    ("run per-slide handler", lambda env, log: run_app(env, log, "targets"), python_run_slide, "error"),
    ("run whole-run handler", lambda env, log: run_app(env, log, "presentation"), python_run_global, "error"),
    ("crop image-open handler", crop_open_case, python_crop_open, "error"),
    ("crop per-target handler", crop_target_case, python_crop_target, "error"),
    ("parse unreadable number", parse_case, python_parse, "warning"),
]


@pytest.fixture
def env(to_img, monkeypatch, tmp_path):
    return to_img, monkeypatch, tmp_path


@pytest.mark.parametrize("logger_fails", [False, True], ids=["logger works", "logger raises"])
@pytest.mark.parametrize("arrange, python, level", [h[1:] for h in HANDLERS], ids=[h[0] for h in HANDLERS])
def test_handler_callees_see_the_handled_exception(env, arrange, python, level, logger_fails):
    """Inside the handler the logger sees the handled exception in
    sys.exc_info(); a logger error raised there has it as __context__; outside
    the handler no exception is seen."""
    module_log = WatchingLog(level if logger_fails else None)
    python_log = WatchingLog(level if logger_fails else None)
    call = arrange(env, module_log)
    expected = (outcome(lambda: python(python_log)), python_log.seen())
    assert python_log.seen()[0][1], "the handler must have run with an exception in hand"
    assert (outcome(call), module_log.seen()) == expected


@pytest.mark.parametrize("arrange, python, level", [h[1:] for h in HANDLERS], ids=[h[0] for h in HANDLERS])
def test_handler_inside_a_callers_except_block(env, arrange, python, level):
    """Called while the caller handles an exception: the handled failure
    chains onto the caller's, and the caller's is current again afterwards."""

    def from_handler(call):
        try:
            raise KeyError("caller's")
        except KeyError:
            result = outcome(call)
            return result, chain(sys.exc_info()[1])

    module_log, python_log = WatchingLog(), WatchingLog()
    call = arrange(env, module_log)
    expected = (from_handler(lambda: python(python_log)), python_log.seen(progress=False))
    assert (from_handler(call), module_log.seen(progress=False)) == expected


# ---- clean-up code (`finally`) sees the exception that is leaving -------------------------


class Stop(BaseException):
    """Outside the Exception family, like an interrupt: no handler takes it."""


class Watcher:
    """Fake objects whose methods note the exception being handled; `fails`
    names a method that raises CleanupFailure."""

    def __init__(self, fails=None):
        self.records, self.fails = [], fails

    def note(self, what):
        self.records.append((what, chain(sys.exc_info()[1])))
        if what == self.fails:
            raise CleanupFailure(what)


class CleanupFailure(Exception):
    pass


def leaving(call):
    try:
        return ("returned", call())
    except BaseException as exc:  # noqa: BLE001 - Stop is compared too
        return ("raised", chain(exc))


def export_cleanup_case(env, watcher):
    to_img, monkeypatch, _ = env
    deck = types.SimpleNamespace(Slides=raiser(Boom("no such slide")), Close=lambda: watcher.note("Close"))
    powerpoint = types.SimpleNamespace(Presentations=types.SimpleNamespace(Open=lambda path: deck),
                                       Quit=lambda: watcher.note("Quit"))
    client = types.SimpleNamespace(CreateObject=lambda progid: powerpoint)
    monkeypatch.setattr(to_img, "comtypes", types.SimpleNamespace(client=client))
    monkeypatch.setattr(to_img, "log", QuietLog())
    return lambda: to_img.ToImgApp({}).export_slides_to_high_res_png("d.pptx", [1], "t_{idx}.png")


def python_export_cleanup(watcher):
    try:
        raise Boom("no such slide")
    finally:
        watcher.note("Close")
        watcher.note("Quit")


def run_cleanup_case(env, watcher):
    to_img, monkeypatch, _ = env

    class WatchedPath:
        def __init__(self, text):
            pass

        def exists(self):
            watcher.note("exists")
            return True

        def unlink(self):
            watcher.note("unlink")

    monkeypatch.setattr(to_img, "Path", WatchedPath)
    monkeypatch.setattr(to_img, "log", QuietLog())
    monkeypatch.setattr(to_img, "fileIO", RunFileIO)
    monkeypatch.setattr(to_img, "Presentation", lambda path: types.SimpleNamespace(slides=[object()]))
    app = to_img.ToImgApp({})
    app.export_slides_to_high_res_png = lambda *args: {1: "temp_full_slide_1.png"}
    app.get_target_shapes_bbox_ratios = raiser(Stop("interrupted"))
    watcher.records.clear()
    return app.run


def python_run_cleanup(watcher):
    try:
        watcher.note("exists")  # the test before the slide is processed
        try:
            raise Stop("interrupted")
        finally:
            watcher.note("exists")
            watcher.note("unlink")
    except Exception as e:
        return False, f"運行發生全域錯誤: {e}"


CLEANUPS = [
    ("export Close and Quit", export_cleanup_case, python_export_cleanup, [None, "Close", "Quit"]),
    ("run deletes the slide image", run_cleanup_case, python_run_cleanup, [None, "unlink"]),
]


@pytest.mark.parametrize(
    "arrange, python, fails",
    [(arrange, python, fails) for _, arrange, python, failures in CLEANUPS for fails in failures],
    ids=[f"{name}, {fails or 'nothing'} fails" for name, _, _, failures in CLEANUPS for fails in failures],
)
def test_cleanup_sees_the_exception_leaving(env, arrange, python, fails):
    """As in a `finally` clause: the clean-up's callees see the exception
    that is leaving, and an error of the clean-up replaces it with it as
    __context__."""
    module_watcher, python_watcher = Watcher(fails), Watcher(fails)
    call = arrange(env, module_watcher)
    expected = (leaving(lambda: python(python_watcher)), python_watcher.records)
    assert (leaving(call), module_watcher.records) == expected


# ---- parse_slide_indices: the integer form for whatever isinstance(x, int) accepts --------


class ClaimsInt:
    """Not an int, but its __class__ says so, which isinstance accepts."""

    def __init__(self, value, calls):
        self.value, self.calls = value, calls

    @property
    def __class__(self):
        return int

    def __str__(self):
        raise AssertionError("the integer form never turns the value into text")

    def __ge__(self, other):
        self.calls.append(("ge", other))
        return self.value >= other

    def __le__(self, other):
        self.calls.append(("le", other))
        return self.value <= other


class CountingInt(int):
    """An int subclass that notes the comparisons made on it."""

    calls: list

    def __ge__(self, other):
        self.calls.append(("ge", other))
        return int(self) >= other

    def __le__(self, other):
        self.calls.append(("le", other))
        return int(self) <= other

    def __str__(self):
        raise AssertionError("the integer form never turns the value into text")


def counting(value, calls):
    number = CountingInt(value)
    number.calls = calls
    return number


class Slide(enum.IntEnum):
    THIRD = 3
    NINTH = 9


def python_integer_form(target_str, total_slides):
    if isinstance(target_str, int):
        return [target_str] if 1 <= target_str <= total_slides else []
    raise AssertionError("not the integer form")


@pytest.mark.parametrize(
    "make",
    [
        lambda calls: True,
        lambda calls: False,
        lambda calls: Slide.THIRD,
        lambda calls: Slide.NINTH,
        lambda calls: counting(2, calls),
        lambda calls: counting(7, calls),
        lambda calls: ClaimsInt(4, calls),
        lambda calls: ClaimsInt(0, calls),
    ],
    ids=["True", "False", "IntEnum in range", "IntEnum beyond", "int subclass in range", "int subclass beyond",
         "__class__ claims int, in range", "__class__ claims int, below"],
)
def test_integer_form_for_everything_isinstance_accepts(to_img, log, make):
    module_calls, python_calls = [], []
    value = make(module_calls)
    result = to_img.ToImgApp({}).parse_slide_indices(value, 5)
    expected = python_integer_form(make(python_calls), 5)
    assert type(result) is list and len(result) == len(expected)
    assert all(item is value for item in result), "the object itself is returned"
    assert module_calls == python_calls, "compared as 1 <= value <= total_slides"
    assert log.records == []


# ---- ToImgApp.__init__ reads the settings through self.config --------------------------


class PythonApp:
    """The constructor written as Python."""

    __init__ = python_equivalent.ToImgApp.__init__


def recording_dict(events, tag, **items):
    class RecordingDict(dict):
        def get(self, key, default=None):
            events.append((tag, key))
            return super().get(key, default)

    return RecordingDict(items)


def watched_setattr(base, events):
    """__setattr__ swaps the stored settings section for another one."""

    class App(base):
        def __setattr__(self, name, value):
            events.append(("set", name))
            if name == "config":
                value = recording_dict(events, "replacement", padding=7, output_dir="elsewhere")
            object.__setattr__(self, name, value)

        def __getattribute__(self, name):
            if name == "config":
                events.append(("read", name))
            return object.__getattribute__(self, name)

    return App


def config_property(base, events):
    """A `config` property whose getter hands out a different mapping."""

    class App(base):
        @property
        def config(self):
            events.append(("read", "config"))
            return recording_dict(events, "from property", target_slides="2,3", scale_width=960)

        @config.setter
        def config(self, value):
            events.append(("set", "config"))
            object.__setattr__(self, "_stored", value)

    return App


def plain_subclass(base, events):
    class App(base):
        pass

    return App


@pytest.mark.parametrize(
    "subclass", [plain_subclass, watched_setattr, config_property],
    ids=["dict subclass section", "__setattr__ replaces config", "config property"],
)
def test_init_reads_settings_through_the_stored_config(to_img, subclass):
    results = []
    for base in (to_img.ToImgApp, PythonApp):
        events = []
        section = recording_dict(events, "section", target_slides=3, search_keyword="kw")
        app = subclass(base, events)({"config": section})
        settings = {
            name: getattr(app, name)
            for name in ("target_slides", "search_keyword", "output_dir", "scale_width", "padding")
        }
        results.append((settings, events))
    assert results[0] == results[1]


# Python code that runs midway through __init__ (a key's comparison while a setting
# is looked up, or a replaced value's finaliser) and changes what `self.config` is
# must be seen by the reads that follow, as the plain constructor sees it.


def registering(base):
    """A subclass that keeps each new instance where code run midway can find it."""

    class App(base):
        made = []

        def __new__(cls, *args):
            self = super().__new__(cls)
            cls.made.append(self)
            return self

    return App


def swapping_key(base, events):
    """A key that compares equal to nothing and, on its first comparison, swaps
    the instance's config for another mapping."""
    cls = registering(base)

    class SameHashAsSearchKeyword:
        armed = False

        def __hash__(self):
            return hash("search_keyword")

        def __eq__(self, other):
            if self.armed:
                events.append(("compared", other))
                self.armed = False
                cls.made[-1].config = {"search_keyword": "swapped", "padding": 9}
            return False

        def __repr__(self):
            return "SameHashAsSearchKeyword()"

    key = SameHashAsSearchKeyword()
    section = {"target_slides": 3, key: "never", "search_keyword": "kw"}
    key.armed = True
    return vars(cls({"config": section}))


def str_subclass_key(base, events):
    """An equal str subclass key whose comparison is Python code."""

    class Key(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            events.append(("compared", str(other)))
            return str.__eq__(self, other)

    return vars(base({"config": {Key("padding"): 5, "output_dir": "out"}}))


def replaced_value_finaliser(base, events):
    """Initialising again: a replaced setting's finaliser swaps the config."""
    cls = registering(base)

    class Noisy:
        def __del__(self):
            events.append("finalised")
            cls.made[-1].config = {"output_dir": "from finaliser"}

    app = cls({"config": {"target_slides": Noisy()}})
    app.__init__({"config": {"target_slides": "1", "search_keyword": "kw"}})
    return vars(app)


def keys_made_at_run_time(base, events):
    """Equal keys that are not the interned names; the attributes' order too."""
    section = {"".join(["pad", "ding"]): 7, "".join(["target", "_slides"]): "2,3", "extra": 1}
    return list(vars(base({"config": section})).items())


def many_keys(base, events):
    section = {f"key{i}": i for i in range(100)}
    section.update(scale_width=960, padding=0)
    return vars(base({"config": section}))


def prefilled_instance(base, events):
    """An instance whose dict is not empty when __init__ starts."""

    class App(base):
        def __new__(cls, *args):
            self = super().__new__(cls)
            self.output_dir = "set by __new__"
            return self

    return list(vars(App({"config": {"padding": 3}})).items())


def crowded_instance(base, events):
    """Instances that fill the keys their class shares before __init__ runs."""

    class App(base):
        def __new__(cls, *args):
            self = super().__new__(cls)
            for i in range(40):
                setattr(self, f"a{i}", i)
            return self

    App({"config": {"padding": 1}})
    return list(vars(App({"config": {"padding": 3}})).items())


def own_setattr(base, events):
    """A subclass with only its own __setattr__: every assignment goes through it."""

    class App(base):
        def __setattr__(self, name, value):
            events.append(("set", name))
            object.__setattr__(self, name, value)

    return vars(App({"config": {"scale_width": 960}}))


def setting_property(base, events):
    """A subclass whose `padding` is a property: the assignment goes through it."""

    class App(base):
        @property
        def padding(self):
            return self.__dict__.get("_padding")

        @padding.setter
        def padding(self, value):
            events.append(("padding set", value))
            self.__dict__["_padding"] = value * 2

    app = App({"config": {"padding": 4}})
    return vars(app), app.padding


def finaliser_midway(change):
    """Initialising again an instance whose attributes are plain: the replaced
    `target_slides` has a finaliser that runs `change(app)` right after it is
    replaced, before the remaining settings are read and stored."""

    def scenario(base, events):
        cls = registering(base)
        cls({"config": {}})  # a first instance of the class: attribute places are known

        class Noisy:
            def __del__(self):
                events.append("finalised")
                change(cls, cls.made[-1], events)

        app = cls({"config": {"target_slides": Noisy()}})
        try:
            app.__init__({"config": {"target_slides": "1", "search_keyword": "kw", "padding": 2}})
        except AttributeError as error:
            return type(error), str(error), error.name, error.obj is app, vars(app)
        return type(app).__name__, vars(app)

    scenario.__name__ = change.__name__
    return scenario


def changes_the_class(cls, app, events):
    """The class becomes one whose `padding` is a property, and the old one is collected."""

    class Other(cls):
        @property
        def padding(self):
            return None

        @padding.setter
        def padding(self, value):
            events.append(("padding set", value))

    app.__class__ = Other
    gc.collect()


def replaces_the_dict(cls, app, events):
    app.__dict__ = {"config": {"output_dir": "from the new dict"}, "extra": 1}


def deletes_config(cls, app, events):
    del app.config


def adds_a_property_to_the_class(cls, app, events):
    cls.search_keyword = property(lambda self: "read", lambda self, value: events.append(("kw set", value)))


def watches_the_instance_dict(cls, app, events):
    """The attributes move into a dict that a failing dict watcher watches."""
    testcapi = pytest.importorskip("_testcapi")
    watcher = testcapi.add_dict_watcher(1)
    cls.cleanup.append(lambda: testcapi.clear_dict_watcher(watcher))
    testcapi.watch_dict(watcher, vars(app))


@pytest.fixture
def cleanups():
    done = []
    yield done
    for cleanup in done:
        cleanup()


@pytest.mark.parametrize(
    "change", [changes_the_class, replaces_the_dict, deletes_config, adds_a_property_to_the_class,
               watches_the_instance_dict],
)
def test_init_matches_python_when_a_finaliser_changes_the_instance(to_img, change, cleanups, monkeypatch):
    results = []
    for base in (to_img.ToImgApp, PythonApp):
        events = []
        monkeypatch.setattr(sys, "unraisablehook", lambda u, events=events: events.append(repr(u.exc_value)))
        base_with_cleanup = type("Base", (base,), {"cleanup": cleanups})
        results.append((repr(finaliser_midway(change)(base_with_cleanup, events)), events))
    assert results[0] == results[1]
    assert results[0][1][0] == "finalised", "the finaliser ran midway"
    if change is watches_the_instance_dict:
        assert any("RuntimeError" in event for event in results[0][1]), "the watcher failed on later stores"


@pytest.mark.parametrize(
    "scenario",
    [swapping_key, str_subclass_key, replaced_value_finaliser, keys_made_at_run_time, many_keys,
     prefilled_instance, crowded_instance, own_setattr, setting_property],
)
def test_init_matches_python_when_code_runs_midway(to_img, scenario):
    results = []
    for base in (to_img.ToImgApp, PythonApp):
        events = []
        # repr: comparing the results themselves would run the keys' comparisons again
        results.append((repr(scenario(base, events)), events))
    assert results[0] == results[1]
    assert "config" in results[0][0], "the scenario produced the attributes it compares"


# ---- built-in names: looked up through the module's globals at each use ----------------
#
# A spy bound in the module's globals under a built-in name must be called
# where Python code would call it; the plain-Python functions below run with the
# same fakes and the same spy in a globals dict of their own.


def rebound(fn, **names):
    """fn with a fresh globals dict holding `names` (and the real builtins)."""
    namespace = {"__builtins__": builtins, **names}
    return types.FunctionType(fn.__code__, namespace, fn.__name__, fn.__defaults__)


def normalised(value):
    if isinstance(value, (set, frozenset, list, tuple, type({}.keys()))):
        return ("items", sorted(value, key=repr))
    return value


class Spy:
    """Stands for a built-in: notes each call and each isinstance test made
    against it, and answers as the built-in would."""

    def __init__(self, name, calls):
        self.name, self.calls, self.real = name, calls, getattr(builtins, name)

    def __call__(self, *args, **kwargs):
        self.calls.append((self.name, [normalised(a) for a in args], kwargs))
        return self.real(*args, **kwargs)

    def __instancecheck__(self, obj):
        self.calls.append((f"isinstance(..., {self.name})", [normalised(obj)], {}))
        return isinstance(obj, self.real)


def make_spy(name, calls):
    return Spy(name, calls)


class QuietLog:
    def info(self, text):
        pass

    warning = error = info


def py_run_count(self):
    """run up to the slide count; the selection is stubbed to select nothing."""
    log.info("✅ 🚀 Starting ToImg process. Please select a PowerPoint file.")  # noqa: F821
    selected_files = fileIO.scan_and_select_files(  # noqa: F821
        "./", extensions=[".pptx"], recursive=False, label="簡報檔案", logger=log  # noqa: F821
    )
    pptx_filename = selected_files[0][0]
    try:
        prs = Presentation(pptx_filename)  # noqa: F821
        total_slides = len(prs.slides)
        log.info(f"✅ 📊 簡報檔案共有 {total_slides} 頁")  # noqa: F821
        if not self.parse_slide_indices(self.target_slides, total_slides):
            msg = "沒有指定 any 有效的投影片頁碼，結束執行。"
            log.warning(f"⚠️ {msg}")  # noqa: F821
            return False, msg
    except Exception as e:
        return False, f"運行發生全域錯誤: {e}"


def shape(text, left):
    frame = types.SimpleNamespace(text=text)
    return types.SimpleNamespace(has_text_frame=text is not None, text_frame=frame,
                                 left=left, top=100, width=300, height=200)


DECK = types.SimpleNamespace(
    slides=[types.SimpleNamespace(shapes=[shape(None, 0), shape("crop_region a", 100), shape("", 200),
                                          shape("b crop_region", 400)])],
    slide_width=1000, slide_height=500,
)


class PowerPoint:
    def __init__(self):
        self.Presentations = self
        self.Visible = 0

    def Open(self, path):
        return self

    def Slides(self, idx):
        return self

    def Export(self, *args, **kwargs):
        pass

    def Close(self):
        pass

    def Quit(self):
        pass


FAKES = {
    "log": QuietLog(),
    "Presentation": lambda path: DECK,
    "comtypes": types.SimpleNamespace(client=types.SimpleNamespace(CreateObject=lambda progid: PowerPoint())),
    "fileIO": RunFileIO,
}

BOXES = [(0.25, 0.5, 0.125, 0.25, 1), (0.0, 0.0, 0.125, 0.25, 2), (0.9375, 0.5, 0.0625, 0.25, 3)]

# (id, module call(to_img, app), plain-Python function, its arguments, built-in names it uses)
BUILTIN_USES = [
    ("parse all", lambda m, app: app.parse_slide_indices(" All ", 4), py_parse, (None, " All ", 4),
     ["isinstance", "str", "range"]),
    ("parse list", lambda m, app: app.parse_slide_indices("3,x, 1,3,9", 4), py_parse, (None, "3,x, 1,3,9", 4),
     ["isinstance", "str", "int", "sorted"]),
    ("parse integer", lambda m, app: app.parse_slide_indices(2, 4), py_parse, (None, 2, 4), ["isinstance"]),
    ("find targets", lambda m, app: app.get_target_shapes_bbox_ratios("d.pptx", 1, "crop_region"), py_find,
     (None, "d.pptx", 1, "crop_region"), ["len"]),
    ("export", lambda m, app: app.export_slides_to_high_res_png("d.pptx", [2, 5], "t_{idx}.png"), py_export,
     (types.SimpleNamespace(scale_width=4800), "d.pptx", [2, 5], "t_{idx}.png"), ["str"]),
    ("crop", lambda m, app: m.crop_slide_targets("s.png", BOXES, "out", 40, 1, 2), py_crop,
     ("s.png", BOXES, "out", 40, 1, 2), ["str", "int", "max", "min"]),
    ("run slide count", lambda m, app: app.run(), py_run_count, None, ["len"]),
]


def selects_nothing(target_str, total_slides):
    return []


@pytest.mark.parametrize(
    "module_call, python_fn, args, name",
    [(call, fn, args, name) for _, call, fn, args, names in BUILTIN_USES for name in names],
    ids=[f"{case} {name}" for case, _, _, _, names in BUILTIN_USES for name in names],
)
def test_builtin_looked_up_through_module_globals(to_img, monkeypatch, module_call, python_fn, args, name):
    module_calls, python_calls = [], []
    fakes = {**FAKES, "Image": FakeImage(saves=[lambda path: None] * 3)}
    for fake_name, fake in fakes.items():
        monkeypatch.setattr(to_img, fake_name, fake)
    monkeypatch.setattr(to_img, name, make_spy(name, module_calls), raising=False)
    app = to_img.ToImgApp({})
    if python_fn is py_run_count:
        app.parse_slide_indices = selects_nothing

    python_fakes = {**FAKES, "Image": FakeImage(saves=[lambda path: None] * 3), "Path": Path}
    python = rebound(python_fn, **python_fakes, **{name: make_spy(name, python_calls)})
    if args is None:
        python_app = types.SimpleNamespace(target_slides="all", parse_slide_indices=selects_nothing)
        args = (python_app,)
    expected = python(*args)

    assert module_call(to_img, app) == expected
    assert python_calls, f"the Python code calls {name}"
    assert module_calls == python_calls


# ---- each slide's file name is output_template.format(idx=idx) ------------------------------


class FormatsItself(int):
    def __format__(self, spec):
        return f"<{int(self)}:{spec}>"


class TextIndex(str):
    pass


class RecordingPowerPoint(PowerPoint):
    def __init__(self, exports):
        super().__init__()
        self.exports = exports

    def Export(self, path, kind, ScaleWidth=None):
        self.exports.append(path)


class Unresolved:
    """Path(text).resolve() that leaves the text as it is."""

    def __init__(self, text):
        self.text = text

    def resolve(self):
        return self

    def __str__(self):
        return self.text


INDEXES = [7, "x", True, 10**5000, FormatsItself(3), TextIndex("s")]


@pytest.mark.parametrize("template", [
    "temp_full_slide_{idx}.png", "{idx}{idx}", "", "plain.png", "{{idx}}.png", "{idx!r}", "{idx:03}", "{0}",
    "{}", "{idx", "idx}", "{idx}}", "{idx.real}", "{ idx}", "{IDX}", "{idy}", "第{idx}頁✅.png",
    "".join(f"{c}{{idx}}" for c in "abcdefghi"),
])
def test_export_names_slides_as_str_format_does(to_img, monkeypatch, template):
    def outcome(call, exports):
        try:
            result = ("returned", call())
        except Exception as exc:  # noqa: BLE001 - the error itself is compared
            result = ("raised", type(exc).__name__, str(exc))
        return result, [(type(path).__name__, path) for path in exports]

    module_exports, python_exports = [], []
    for name, fake in {"log": QuietLog(), "Path": Unresolved, "comtypes": types.SimpleNamespace(
            client=types.SimpleNamespace(CreateObject=lambda progid: RecordingPowerPoint(module_exports)))}.items():
        monkeypatch.setattr(to_img, name, fake)
    python = rebound(py_export, log=QuietLog(), Path=Unresolved, comtypes=types.SimpleNamespace(
        client=types.SimpleNamespace(CreateObject=lambda progid: RecordingPowerPoint(python_exports))))
    settings = types.SimpleNamespace(scale_width=4800)
    app = to_img.ToImgApp({})
    for number, idx in enumerate(INDEXES):
        module_exports.clear()
        python_exports.clear()
        slides = [idx]
        expected = outcome(lambda: python(settings, "d.pptx", slides, template), python_exports)  # noqa: B023
        assert outcome(lambda: app.export_slides_to_high_res_png("d.pptx", slides, template),  # noqa: B023
                       module_exports) == expected, f"INDEXES[{number}]"


# ---- pickling and copying, by reference as for Python functions ---------------------------


def python_function(cropped_images):
    return cropped_images


class PythonClass:
    def run(self):
        return self


def pickled(obj, protocol):
    return pickle.loads(pickle.dumps(obj, protocol))


COPIERS = [
    ("copy.copy", copy.copy),
    ("copy.deepcopy", copy.deepcopy),
    ("pickle protocol 0", lambda obj: pickled(obj, 0)),
    ("pickle highest", lambda obj: pickled(obj, pickle.HIGHEST_PROTOCOL)),
]

COMPILED = [
    "crop_slide_targets",
    "generate_preview_content",
    "ToImgApp.__init__",
    "ToImgApp.parse_slide_indices",
    "ToImgApp.get_target_shapes_bbox_ratios",
    "ToImgApp.export_slides_to_high_res_png",
    "ToImgApp.run",
]


def lookup(module, qualname):
    obj = module
    for part in qualname.split("."):
        obj = getattr(obj, part)
    return obj


@pytest.mark.parametrize("copier", [c[1] for c in COPIERS], ids=[c[0] for c in COPIERS])
@pytest.mark.parametrize("qualname", COMPILED)
def test_compiled_functions_copy_and_pickle_by_reference(to_img, copier, qualname):
    assert copier(python_function) is python_function
    assert copier(PythonClass.run) is PythonClass.run
    function = lookup(to_img, qualname)
    assert copier(function) is function


@pytest.mark.parametrize("copier", [c[1] for c in COPIERS], ids=[c[0] for c in COPIERS])
def test_bound_methods_copy_and_pickle_like_python_ones(to_img, copier):
    python_copy = copier(PythonClass().run)
    assert python_copy.__func__ is PythonClass.run
    app = to_img.ToImgApp({"config": {"padding": 5}})
    module_copy = copier(app.parse_slide_indices)
    assert module_copy.__func__ is to_img.ToImgApp.parse_slide_indices
    assert module_copy.__self__.padding == 5
    assert module_copy("2", 3) == [2]
