"""No Python code around the compiled module can crash it or see it act out of
Python's order: callbacks that change classes and collect, descriptors borrowed
from other classes, dict watchers and unraisable hooks, keys whose comparison
rebinds globals, values whose formatting rebinds the logger, rebound or
deleted built-ins, and replaced exception classes.

Each scenario runs once against the compiled module and once against
tests/helpers/python_equivalent.py, with the same fakes patched into each, and the two
must agree on what came back (or what was raised, with its __context__ chain)
and on everything the fakes saw, in order.
"""

from __future__ import annotations

import builtins
import contextlib
import gc
import os
import sys
import types

import click
import pytest

import zandrel  # noqa: F401  (first: off Windows it lets `import comtypes` reach the stand-in)

from tests.helpers import python_equivalent
from tests.helpers.doubles import cut_name
from tests.helpers.outcomes import Boom, chain, raiser
from tests.helpers.outcomes import outcome as _outcome


def outcome(call):
    """How ``call`` ended; a SystemExit is an ending compared too."""
    return _outcome(call, (Exception, SystemExit))


class Log:
    """A logger that notes (name, level, text) in `events`."""

    def __init__(self, events, name="log"):
        self.events, self.name = events, name

    def info(self, text):
        self.events.append((self.name, "info", text))

    def warning(self, text):
        self.events.append((self.name, "warning", text))

    def error(self, text):
        self.events.append((self.name, "error", text))


def raises_in_own_handler(*args, **kwargs):
    """A callback that fails inside its own `except KeyError:`."""
    try:
        raise KeyError("own")
    except KeyError:
        raise RuntimeError("later")  # noqa: B904 - the context the interpreter gives is what is compared


class NoisyPath:
    """Path(text) that notes its making; `.name`, `/`, exists() and unlink() as a path's."""

    def __init__(self, events, text):
        events.append(("Path", text))
        self.text = text

    def __truediv__(self, other):
        return f"{self.text}/{other}"

    def resolve(self):
        return self

    def exists(self):
        return True

    def unlink(self):
        pass

    def __str__(self):
        return self.text


def noisy_path(events):
    return lambda text: NoisyPath(events, text)


class FakeImage:
    def __init__(self, events, size=(100, 50)):
        self.events, self.size = events, size

    def open(self, path):
        self.events.append(("open", path))
        return self

    def crop(self, box):
        self.events.append(("crop", box))
        return self

    def save(self, path):
        self.events.append(("save", cut_name(path)))
        with contextlib.suppress(OSError):  # written where the folder is there, as a real save does
            open(path, "wb").close()


# ---- the scenarios: each patches module `m` through `mp`, notes in `events` ----------------


class Donor:
    __slots__ = ("a", "b", "c", "d", "e", "f", "g", "h", "left")


def borrowed_slot_descriptor(m, events, mp):
    """A shape class whose `left` property hands the name over to another class's
    slot: the first read gives the property's value, every later one Python's
    TypeError (the slot does not apply to the shape)."""

    class Shape:
        __slots__ = ()
        has_text_frame = True
        text_frame = types.SimpleNamespace(text="crop_region")
        top = width = height = 1

        @property
        def left(self):
            type(self).left = Donor.left
            events.append(self.top)  # a look-up on the changed class, which gives it a new version
            return 1

    deck = types.SimpleNamespace(slides=[types.SimpleNamespace(shapes=[Shape()])], slide_width=10, slide_height=10)
    mp.setattr(m, "Presentation", lambda path: deck)
    mp.setattr(m, "log", Log(events))
    app = m.ToImgApp({})
    return [outcome(lambda: app.get_target_shapes_bbox_ratios("d.pptx", 1, "crop_region")) for _ in range(3)]


def class_changed_and_collected_in_callbacks(m, events, mp):
    """`replace()` and `.name` move their object to another class and collect the
    first one while the module is reading or calling through it."""

    class Done:
        pass

    def made_path(text):
        class Temporary:
            @property
            def name(self):
                self.__class__ = Done
                gc.collect()
                events.append(("name", text))
                return text.rsplit("/", 1)[-1]

        return Temporary()

    def made_text(text):
        class Temporary:
            def replace(self, old, new):
                self.__class__ = Done
                gc.collect()
                events.append(("replace", text))
                return text.replace(old, new)

        return Temporary()

    mp.setattr(m, "Path", made_path)
    images = [made_text(f"out\\img{n}_slide1.gif") for n in (1, 2, 3)]
    del made_text
    return [outcome(lambda: m.generate_preview_content(images)) for _ in range(2)]


def failing_watcher_on_the_instance_dict(m, events, mp):
    """Each store into the instance dict fails in a dict watcher; the unraisable
    hook empties the settings section meanwhile."""
    testcapi = pytest.importorskip("_testcapi")
    watcher = testcapi.add_dict_watcher(1)  # the watcher that raises
    try:

        class App(m.ToImgApp):
            def __new__(cls, *args):
                self = super().__new__(cls)
                testcapi.watch_dict(watcher, self.__dict__)
                return self

        section = {"target_slides": "".join(["1,", "2"]), "output_dir": "".join(["o", "ut"]), "padding": 10**30}

        def hook(unraisable):
            events.append(type(unraisable.exc_value).__name__)
            section.clear()

        mp.setattr(sys, "unraisablehook", hook)
        app = App({"config": section})
        return repr(sorted(vars(app).items()))
    finally:
        testcapi.clear_dict_watcher(watcher)


def global_bound_while_builtins_are_searched(m, events, mp):
    """A builtins key with the hash of "Path" whose comparison binds the module's
    `Path`: the next use sees the new global."""

    class Key:
        armed = False

        def __hash__(self):
            return hash("Path")

        def __eq__(self, other):
            if self.armed:
                self.armed = False
                events.append("bound")
                m.Path = lambda text: types.SimpleNamespace(name="global")
            return False

    namespace = vars(m)
    before = dict(namespace)  # restored whole afterwards, in its order
    del namespace["Path"]
    key = Key()
    builtins.__dict__[key] = None  # met before "Path" by a lookup of "Path"
    builtins.Path = lambda text: types.SimpleNamespace(name="builtin")
    try:
        key.armed = True
        return [m.generate_preview_content(["a.gif"])[2] for _ in range(2)]
    finally:
        del builtins.__dict__[key]
        del builtins.Path
        namespace.clear()
        namespace.update(before)


def context_in_crop_open_handler(m, events, mp):
    mp.setattr(m, "Image", types.SimpleNamespace(open=raiser(Boom("unreadable"))))
    logger = types.SimpleNamespace(error=raises_in_own_handler)
    return outcome(lambda: m.crop_slide_targets("s.png", [], "out", 0, 1, 1, logger))


def context_in_run_global_handler(m, events, mp):
    mp.setattr(m, "fileIO", types.SimpleNamespace(scan_and_select_files=lambda *a, **k: [["d.pptx"]]))
    mp.setattr(m, "Presentation", raiser(Boom("unreadable deck")))
    mp.setattr(m, "log", types.SimpleNamespace(info=lambda text: None, error=raises_in_own_handler))
    return outcome(m.ToImgApp({}).run)


class Automation:
    """comtypes.client whose PowerPoint fails to export and, if asked, to close."""

    def __init__(self, events, close=None, slide=None):
        self.events, self.close, self.slide = events, close, slide
        self.Presentations = self

    def CreateObject(self, progid):
        return self

    def Open(self, path):
        return self

    def Slides(self, idx):
        return self.slide if self.slide is not None else self

    def Export(self, *args, **kwargs):
        raise Boom("export failed")

    def Close(self):
        if self.close:
            self.close()

    def Quit(self):
        self.events.append("quit")


def context_in_export_finally(m, events, mp):
    mp.setattr(m, "comtypes", types.SimpleNamespace(client=Automation(events, close=raises_in_own_handler)))
    mp.setattr(m, "Path", noisy_path(events))
    mp.setattr(m, "log", Log(events))
    return outcome(lambda: m.ToImgApp({}).export_slides_to_high_res_png("d.pptx", [1], "t_{idx}.png"))


def logger_rebound_while_a_line_is_formatted(m, events, mp):
    """`log.warning(f"...{total_slides})")` whose value's __format__ rebinds `log`."""

    class Total(int):
        def __format__(self, spec):
            m.log = Log(events, "new log")
            return int.__format__(self, spec)

    mp.setattr(m, "log", Log(events, "old log"))
    return outcome(lambda: m.ToImgApp({}).parse_slide_indices("9", Total(3)))


def logger_without_error_and_a_path_that_fails_to_format(m, events, mp):
    class BadPath(str):
        def __format__(self, spec):
            raise ValueError("cannot format")

    mp.setattr(m, "Image", types.SimpleNamespace(open=raiser(Boom("unreadable"))))
    logger = types.SimpleNamespace(info=lambda text: None)  # no `error`
    return outcome(lambda: m.crop_slide_targets(BadPath("s.png"), [], "out", 0, 1, 1, logger))


def attributes_read_in_order_by_run(m, events, mp, tmp_path):
    """The attributes the run reads through `self`, in order."""
    slide_png = tmp_path / "slide.png"  # deleted by the run
    slide_png.write_bytes(b"png")
    mp.chdir(tmp_path)
    (tmp_path / "img").mkdir(exist_ok=True)

    class App(m.ToImgApp):
        def __getattribute__(self, name):
            if not name.startswith("__"):
                events.append(("self", name))
            return super().__getattribute__(name)

        def export_slides_to_high_res_png(self, *args):
            return {1: str(slide_png)}

        def get_target_shapes_bbox_ratios(self, *args):
            return [(0.1, 0.1, 0.5, 0.5, 0)]

    mp.setattr(m, "fileIO", types.SimpleNamespace(scan_and_select_files=lambda *a, **k: [["d.pptx"]],
                                                  setup_output_dir=lambda *a, **k: None,
                                                  save_local_file_content=lambda *a, **k: None))
    mp.setattr(m, "Presentation", lambda path: types.SimpleNamespace(slides=[1]))
    mp.setattr(m, "Image", FakeImage(events))
    mp.setattr(m, "log", Log(events))
    return outcome(App({}).run)


def slide_without_export(m, events, mp):
    mp.setattr(m, "comtypes", types.SimpleNamespace(client=Automation(events, slide=object())))
    mp.setattr(m, "Path", noisy_path(events))
    settings = types.SimpleNamespace()  # no scale_width either
    return outcome(lambda: m.ToImgApp.export_slides_to_high_res_png(settings, "d.pptx", [1], "t_{idx}.png"))


def exported_files_get_takes_one_argument(m, events, mp, tmp_path):
    class OneArgumentGet:
        def get(self, key):
            events.append(("get", key))
            return None

    class App(m.ToImgApp):
        def export_slides_to_high_res_png(self, *args):
            return OneArgumentGet()

    mp.setattr(m, "fileIO", types.SimpleNamespace(scan_and_select_files=lambda *a, **k: [["d.pptx"]],
                                                  setup_output_dir=lambda *a, **k: None))
    mp.setattr(m, "Presentation", lambda path: types.SimpleNamespace(slides=[1, 2]))
    mp.setattr(m, "log", Log(events))
    return outcome(App({}).run)


def released_presentation(m, events, mp):
    """A parsed deck with a finaliser is let go when the run returns."""

    class Deck:
        slides = [1, 2]

        def __del__(self):
            events.append("deck released")

    class App(m.ToImgApp):
        def parse_slide_indices(self, *args):
            return []

    mp.setattr(m, "fileIO", types.SimpleNamespace(scan_and_select_files=lambda *a, **k: [["d.pptx"]]))
    mp.setattr(m, "Presentation", lambda path: Deck())
    mp.setattr(m, "log", Log(events))
    result = outcome(App({}).run)
    events.append("returned")
    return result


def rebound_value_error(returns):
    def scenario(m, events, mp):
        deck = types.SimpleNamespace(slides=[types.SimpleNamespace(shapes=[])], slide_width=10, slide_height=10)
        mp.setattr(m, "Presentation", lambda path: deck)
        mp.setattr(m, "ValueError", lambda text: returns, raising=False)
        return outcome(lambda: m.ToImgApp({}).get_target_shapes_bbox_ratios("d.pptx", 1, "kw"))

    return scenario


class NotAnInstance(Exception):
    def __new__(cls, *args):
        return 5


def unusual_output_dir(output_dir):
    """A cut whose folder name no file can have: the save meets it as in Python."""

    def scenario(m, events, mp):
        class Cut(FakeImage):
            def save(self, path):
                events.append("save")
                with open(path, "wb"):
                    pass

        mp.setattr(m, "Image", Cut(events))
        return outcome(lambda: m.crop_slide_targets("s.png", [(0.1, 0.1, 0.2, 0.2, 0)], output_dir, 0, 1, 1,
                                                    Log(events)))

    return scenario


def command_echo(events):
    return types.SimpleNamespace(echo=lambda text, err=False: events.append(("echo", text, err)))


def command_sys_exit_returns(m, events, mp):
    mp.setattr(m, "sys", types.SimpleNamespace(exit=lambda status: events.append(("exit", status))))
    mp.setattr(m, "click", command_echo(events))
    mp.setattr(m, "fileIO", types.SimpleNamespace(
        save_yaml_template=lambda *a: events.append("template") or "t.yaml",
        load_yaml_string=lambda *a, **k: events.append("defaults") or None))
    command = getattr(m.cmd_to_img, "callback", m.cmd_to_img)
    return outcome(lambda: command(None, True, False))


def command_counts_config_files(m, events, mp):
    """`files and len(files) == 1`, then `files and len(files) >= 2`: len twice."""

    class Files(list):
        def __bool__(self):
            events.append("files tested")
            return True

    def counting_len(value):
        events.append("len")
        return len(value)

    mp.setattr(m, "len", counting_len, raising=False)
    mp.setattr(m, "sys", types.SimpleNamespace(exit=lambda status: events.append(("exit", status))))
    mp.setattr(m, "click", command_echo(events))
    mp.setattr(m, "Path", lambda text: types.SimpleNamespace(exists=lambda: False))
    mp.setattr(m, "fileIO", types.SimpleNamespace(
        find_files_with_extensions=lambda *a, **k: (Files(["a.yaml", "b.yaml", "c.yaml"]), ["a", "b", "c"]),
        interactive_select_files=lambda *a, **k: [],
        load_yaml_config=lambda path: None))
    command = getattr(m.cmd_to_img, "callback", m.cmd_to_img)
    return outcome(lambda: command("", False, False))


def os_global_replaced_while_cutting(m, events, mp, tmp_path):
    """Saving a cut through a name beside it is the module's own step: a
    replaced `os` global sees none of it."""

    class WatchedOs:
        def __getattr__(self, name):
            events.append(("os", name))
            return getattr(os, name)

    mp.setattr(m, "os", WatchedOs())
    mp.setattr(m, "Image", FakeImage(events))
    return outcome(lambda: m.crop_slide_targets("s.png", [(0.1, 0.1, 0.5, 0.5, 0)], str(tmp_path), 0, 1, 1,
                                                Log(events)))


def young_generations_collected_after_each_slide(m, events, mp, tmp_path):
    """Every slide that runs to its end, skipped or cut, is followed by a
    collection of the young generations (generation 1) when it made garbage."""

    class App(m.ToImgApp):
        def export_slides_to_high_res_png(self, *args):
            for n in (1, 3):
                (tmp_path / f"slide{n}.png").write_bytes(b"png")
            return {1: str(tmp_path / "slide1.png"), 3: str(tmp_path / "slide3.png")}  # slide 2 is skipped

        def get_target_shapes_bbox_ratios(self, *args):
            return []

    def crop(**kwargs):
        events.append(("cut", kwargs["slide_idx"]))
        return [], kwargs["start_img_idx"]

    def record(phase, info):
        if phase == "start" and info["generation"] == 1:
            events.append("generation 1 collected")

    mp.setattr(m, "fileIO", types.SimpleNamespace(scan_and_select_files=lambda *a, **k: [["d.pptx"]],
                                                  setup_output_dir=lambda *a, **k: None))
    mp.setattr(m, "Presentation", lambda path: types.SimpleNamespace(slides=[1, 2, 3]))
    mp.setattr(m, "crop_slide_targets", crop)
    mp.setattr(m, "log", Log(events))
    saved = gc.get_threshold()
    gc.set_threshold(1, 10**9)  # each slide reaches the young threshold; none reaches generation 1 on its own
    gc.callbacks.append(record)
    try:
        return outcome(App({}).run)
    finally:
        gc.callbacks.remove(record)
        gc.set_threshold(*saved)


SCENARIOS = [
    ("slot descriptor of another class", borrowed_slot_descriptor),
    ("class changed and collected in callbacks", class_changed_and_collected_in_callbacks),
    ("failing watcher on the instance dict", failing_watcher_on_the_instance_dict),
    ("global bound during a builtins lookup", global_bound_while_builtins_are_searched),
    ("context: crop's open handler", context_in_crop_open_handler),
    ("context: run's global handler", context_in_run_global_handler),
    ("context: export's finally", context_in_export_finally),
    ("log rebound while a line is formatted", logger_rebound_while_a_line_is_formatted),
    ("logger without error, path failing to format", logger_without_error_and_a_path_that_fails_to_format),
    ("slide without Export", slide_without_export),
    ("presentation released with the run", released_presentation),
    ("ValueError rebound to return an int", rebound_value_error(5)),
    ("ValueError rebound to return a class", rebound_value_error(KeyError)),
    ("ValueError rebound to a class that makes no instance", rebound_value_error(NotAnInstance)),
    ("output_dir with a lone surrogate", unusual_output_dir("out\ud800")),
    ("output_dir with a NUL", unusual_output_dir("out\0x")),
    ("sys.exit that returns", command_sys_exit_returns),
    ("len(files) as often as written", command_counts_config_files),
]

NEEDS_TMP_PATH = [
    ("attributes read in order by run", attributes_read_in_order_by_run),
    ("exported_files.get with one argument", exported_files_get_takes_one_argument),
    ("os global replaced while cutting", os_global_replaced_while_cutting),
    ("young generations collected after each slide", young_generations_collected_after_each_slide),
]


def on_both_sides(to_img, monkeypatch, scenario, *extra):
    results = []
    for module in (to_img, python_equivalent):
        events = []
        with monkeypatch.context() as mp:
            result = scenario(module, events, mp, *extra)
        gc.collect()
        results.append((result, events))
    return results


@pytest.mark.parametrize("scenario", [s[1] for s in SCENARIOS], ids=[s[0] for s in SCENARIOS])
def test_module_does_what_the_python_does(to_img, monkeypatch, scenario):
    module_side, python_side = on_both_sides(to_img, monkeypatch, scenario)
    assert module_side == python_side
    assert python_side != (None, []), "the scenario ran and produced something to compare"


@pytest.mark.parametrize("scenario", [s[1] for s in NEEDS_TMP_PATH], ids=[s[0] for s in NEEDS_TMP_PATH])
def test_module_does_what_the_python_does_on_files(to_img, monkeypatch, tmp_path, scenario):
    module_side, python_side = on_both_sides(to_img, monkeypatch, scenario, tmp_path)
    assert module_side == python_side


def test_command_is_declared_as_the_python_declares_it(to_img):
    """Name, help, epilog and options, with their order, types and help texts."""
    declared = [click.Context(m.cmd_to_img).to_info_dict() for m in (to_img, python_equivalent)]
    assert declared[0] == declared[1]
    assert [p["name"] for p in declared[1]["command"]["params"]][:3] == ["config", "generate_config", "debug"]


# ---- a built-in name missing: looked up before the call's arguments are made ---------------


class Ratio(float):
    """A ratio that notes the arithmetic done with it."""

    events: list = []

    def __mul__(self, other):
        Ratio.events.append(("*", float(self), other))
        return float(self) * other

    def __add__(self, other):
        Ratio.events.append(("+", float(self), other))
        return Ratio(float(self) + other)


def crop_one(m, events, mp):
    mp.setattr(m, "Image", FakeImage(events))
    mp.setattr(m, "Path", noisy_path(events))
    Ratio.events = events
    box = (Ratio(0.1), Ratio(0.1), Ratio(0.2), Ratio(0.2), 0)
    return lambda: m.crop_slide_targets("s.png", [box], "out", 0, 1, 1, Log(events))


def run_to_the_count(m, events, mp):
    class Deck:
        @property
        def slides(self):
            events.append("prs.slides")
            return [1]

    mp.setattr(m, "fileIO", types.SimpleNamespace(scan_and_select_files=lambda *a, **k: [["d.pptx"]]))
    mp.setattr(m, "Presentation", lambda path: Deck())
    mp.setattr(m, "log", Log(events))
    return m.ToImgApp({}).run


def locate_in_a_deck(m, events, mp):
    class Slide:
        @property
        def shapes(self):
            events.append("slide.shapes")
            return []

    mp.setattr(m, "Presentation", lambda path: types.SimpleNamespace(slides=[Slide()], slide_width=1,
                                                                      slide_height=1))
    return lambda: m.ToImgApp({}).get_target_shapes_bbox_ratios("d.pptx", 1, "kw")


@pytest.mark.parametrize("name, arrange", [
    ("str", crop_one), ("int", crop_one), ("max", crop_one), ("min", crop_one), ("enumerate", crop_one),
    ("len", run_to_the_count), ("enumerate", locate_in_a_deck),
])
def test_missing_builtin_fails_before_the_arguments_are_made(to_img, monkeypatch, name, arrange):
    results = []
    for module in (to_img, python_equivalent):
        events = []
        with monkeypatch.context() as mp:
            call = arrange(module, events, mp)
            saved = getattr(builtins, name)
            delattr(builtins, name)
            try:
                result = ("returned", call())
            except Exception as exc:  # noqa: BLE001 - made comparable once the name is back
                result = ("raised", exc)
            finally:
                setattr(builtins, name, saved)
        if result[0] == "raised":
            result = ("raised", chain(result[1]))
        results.append((result, events))
    assert results[0] == results[1]
    assert f"name '{name}' is not defined" in repr(results[1][0])
