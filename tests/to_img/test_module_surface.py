"""The compiled module's surface: namespace, callables, argument errors,
method binding, globals lookup, and what importing the module does."""

from __future__ import annotations

import copy
import ctypes
import inspect
import json
import os
import pickle
import subprocess
import sys
import textwrap
import types

import click
import pytest

MODULE_FUNCTION_DOCS = {
    "crop_slide_targets": "\n    使用 Pillow 讀取簡報投影片全圖，並根據比例動態裁切所有目標區域。\n    ",
    "generate_preview_content": "\n    產生 markdown 預覽文件內容的列表。\n    ",
}

METHOD_DOCS = {
    "__init__": None,
    "parse_slide_indices": (
        "\n"
        "        解析投影片頁面輸入，例如:\n"
        '        - "all" -> 包含所有投影片頁碼: [1, 2, ..., total_slides]\n'
        '        - "1,2,4" -> 包含特定投影片頁碼: [1, 2, 4]\n'
        '        - "3" -> 包含單一投影片頁碼: [3]\n'
        "        頁碼均為 1-indexed\n"
        "        "
    ),
    "get_target_shapes_bbox_ratios": (
        "\n        2. 使用 python-pptx 尋找包含特定關鍵字的所有物件，並計算它們在投影片中的相對比例座標。\n        "
    ),
    "export_slides_to_high_res_png": (
        "\n"
        "        1. 使用 Windows PowerPoint 將多個投影片頁面導出為高解析度圖片。\n"
        "        在背景啟動一次 PowerPoint，批次處理以提升效能。\n"
        "        "
    ),
    "run": None,
}

PARAMS = {
    "crop_slide_targets": (
        "full_slide_png", "targets", "output_dir", "padding", "start_img_idx", "slide_idx", "logger",
    ),
    "generate_preview_content": ("cropped_images",),
    "__init__": ("self", "config_dict"),
    "parse_slide_indices": ("self", "target_str", "total_slides"),
    "get_target_shapes_bbox_ratios": ("self", "pptx_path", "slide_index", "keyword"),
    "export_slides_to_high_res_png": ("self", "pptx_path", "slide_indices", "output_template"),
    "run": ("self",),
}

PUBLIC_NAMES = [
    "os", "sys", "Path", "click", "comtypes", "Presentation", "Image", "app_logging", "fileIO", "log",
    "crop_slide_targets", "generate_preview_content", "DEFAULT_YAML_CONTENT", "ToImgApp", "cmd_to_img",
]

STANDARD_MODULE_DUNDERS = {
    "__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__", "__path__", "__cached__",
}


def is_dunder(name):
    return name.startswith("__") and name.endswith("__")


# ---- namespace ------------------------------------------------------------


def test_namespace_holds_the_public_names_in_order_after_the_standard_ones(to_img):
    names = list(vars(to_img))
    public = [n for n in names if not is_dunder(n)]
    assert public == PUBLIC_NAMES
    dunders = [n for n in names if is_dunder(n)]
    assert set(dunders) <= STANDARD_MODULE_DUNDERS
    # The interpreter's attributes come first; set-up appends after them.
    assert names[: len(dunders)] == dunders


def test_namespace_binds_the_imported_objects(to_img):
    import os as os_module
    import pathlib

    import comtypes
    import comtypes.client
    import pptx
    from PIL import Image

    from hollex import app_logging, fileIO

    assert to_img.os is os_module
    assert to_img.sys is sys
    assert to_img.Path is pathlib.Path
    assert to_img.click is click
    assert to_img.comtypes is comtypes
    assert to_img.comtypes.client is comtypes.client
    assert to_img.Presentation is pptx.Presentation
    assert to_img.Image is Image
    assert to_img.app_logging is app_logging
    assert to_img.fileIO is fileIO
    assert to_img.log is app_logging.lazy_logger("ToImg")


def test_module_object_identity(to_img):
    assert to_img.__name__ == "zandrel.to_img"
    assert to_img.__doc__ is None
    assert to_img.__package__ == "zandrel"
    assert to_img.__spec__.name == "zandrel.to_img"
    assert to_img.__file__ == to_img.__spec__.origin
    assert to_img.__loader__ is to_img.__spec__.loader
    assert not hasattr(to_img, "__path__")


def test_command_object(to_img):
    command = to_img.cmd_to_img
    assert type(command) is click.Command
    assert command.name == "to-img"
    function = command.callback
    assert function.__doc__ == "Command entry point for ToImg"
    assert function.__name__ == function.__qualname__ == "cmd_to_img"
    assert function.__module__ == "zandrel.to_img"
    assert str(inspect.signature(function)) == "(config, generate_config, debug)"
    assert function.__defaults__ is None


# ---- callables: docs, names, signatures -------------------------------------


@pytest.mark.parametrize("name", list(MODULE_FUNCTION_DOCS))
def test_module_function_introspection(to_img, name):
    function = getattr(to_img, name)
    assert function.__doc__ == MODULE_FUNCTION_DOCS[name]
    assert function.__name__ == function.__qualname__ == name
    assert function.__module__ == "zandrel.to_img"
    signature = inspect.signature(function)
    assert tuple(signature.parameters) == PARAMS[name]
    assert {p.kind for p in signature.parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}


def test_defaults(to_img):
    assert to_img.crop_slide_targets.__defaults__ == (None,)
    assert str(inspect.signature(to_img.crop_slide_targets)) == (
        "(full_slide_png, targets, output_dir, padding, start_img_idx, slide_idx, logger=None)"
    )
    assert to_img.generate_preview_content.__defaults__ is None
    for name in METHOD_DOCS:
        assert to_img.ToImgApp.__dict__[name].__defaults__ is None


@pytest.mark.parametrize("name", list(METHOD_DOCS))
def test_method_introspection(to_img, name):
    method = to_img.ToImgApp.__dict__[name]
    assert method.__doc__ == METHOD_DOCS[name]
    assert method.__name__ == name
    assert method.__qualname__ == f"ToImgApp.{name}"
    assert method.__module__ == "zandrel.to_img"
    unbound = inspect.signature(getattr(to_img.ToImgApp, name))
    assert tuple(unbound.parameters) == PARAMS[name]
    assert {p.kind for p in unbound.parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    bound = inspect.signature(getattr(to_img.ToImgApp({}), name))
    assert tuple(bound.parameters) == PARAMS[name][1:]


# ---- the class ---------------------------------------------------------------


def test_class_made_like_a_plain_class_statement(to_img):
    class ToImgApp:
        def __init__(self, config_dict): ...

        def parse_slide_indices(self, target_str, total_slides): ...

        def get_target_shapes_bbox_ratios(self, pptx_path, slide_index, keyword): ...

        def export_slides_to_high_res_png(self, pptx_path, slide_indices, output_template): ...

        def run(self): ...

    cls = to_img.ToImgApp
    assert type(cls) is type
    assert cls.__bases__ == (object,)
    assert cls.__mro__ == (cls, object)
    assert cls.__name__ == cls.__qualname__ == "ToImgApp"
    assert cls.__module__ == "zandrel.to_img"
    assert cls.__doc__ is None
    # Same class dict keys, in the same order, as the class statement gives
    # (leaving out the cache copyreg adds to any class whose instance was pickled).
    keys = [key for key in vars(cls) if key != "__slotnames__"]
    assert keys == list(vars(ToImgApp))
    assert keys == [
        "__module__", "__init__", "parse_slide_indices", "get_target_shapes_bbox_ratios",
        "export_slides_to_high_res_png", "run", "__dict__", "__weakref__", "__doc__",
    ]


def test_methods_bind_as_ordinary_methods(to_img):
    cls = to_img.ToImgApp
    app = cls({})
    method = app.parse_slide_indices
    assert type(method) is types.MethodType
    assert method.__func__ is cls.__dict__["parse_slide_indices"]
    assert method.__self__ is app
    assert method("1,3", 5) == [1, 3]
    # Through the class the function is itself, and any object serves as self.
    assert cls.parse_slide_indices is cls.__dict__["parse_slide_indices"]
    assert cls.parse_slide_indices(object(), "2", 5) == [2]
    assert cls.parse_slide_indices(self=None, target_str="all", total_slides=2) == [1, 2]
    assert cls.__dict__["run"].__get__(None, cls) is cls.__dict__["run"]
    # Functions keep their own attribute dictionary and can be weakly referenced.
    import weakref

    assert weakref.ref(to_img.generate_preview_content)() is to_img.generate_preview_content


# ---- argument errors, worded as the interpreter words them ---------------------


def reference_function(qualname, params, ndefaults=0):
    """A plain Python function with the same parameters and qualified name."""
    required = list(params[: len(params) - ndefaults])
    optional = [f"{p}=None" for p in params[len(params) - ndefaults:]]
    namespace = {}
    exec(f"def f({', '.join(required + optional)}):\n    return None\n", namespace)
    function = namespace["f"]
    function.__qualname__ = qualname
    return function


def reference_class():
    namespace = {name: reference_function(f"ToImgApp.{name}", PARAMS[name]) for name in METHOD_DOCS}
    return type("ToImgApp", (object,), namespace)


def type_error(call):
    with pytest.raises(TypeError) as info:
        call()
    return str(info.value)


ARGUMENT_CASES = [
    # (target, args, kwargs)
    ("generate_preview_content", (), {}),
    ("generate_preview_content", (1, 2), {}),
    ("generate_preview_content", (1, 2, 3), {}),
    ("generate_preview_content", (), {"images": 1}),
    ("generate_preview_content", (1,), {"cropped_images": 2}),
    ("generate_preview_content", (1, 2), {"bogus": 3}),  # keywords are checked first
    ("crop_slide_targets", (), {}),
    ("crop_slide_targets", (1,), {}),
    ("crop_slide_targets", (1, 2, 3, 4), {}),
    ("crop_slide_targets", (1, 2, 3, 4, 5), {}),
    ("crop_slide_targets", (1, 2, 3, 4, 5, 6, 7, 8), {}),
    ("crop_slide_targets", (1, 2, 3), {"slide_idx": 6, "logger": None}),
    ("crop_slide_targets", (1, 2, 3, 4, 5, 6), {"full_slide_png": 1}),
    ("crop_slide_targets", (1, 2, 3, 4, 5, 6), {"log": 1}),
    ("instance.parse_slide_indices", (), {}),
    ("instance.parse_slide_indices", ("1",), {}),
    ("instance.parse_slide_indices", ("1", 2, 3), {}),
    ("instance.parse_slide_indices", ("1", 2, 3, 4), {}),
    ("instance.parse_slide_indices", ("1",), {"target_str": "1"}),
    ("instance.parse_slide_indices", ("1", 2), {"self": None}),
    ("instance.parse_slide_indices", ("1", 2), {"total": 2}),
    ("instance.run", (1,), {}),
    ("instance.run", (), {"x": 1}),
    ("instance.get_target_shapes_bbox_ratios", (), {}),
    ("class.parse_slide_indices", (), {}),
    ("class.parse_slide_indices", (None,), {}),
    ("class.parse_slide_indices", (None, "1"), {}),
    ("class.parse_slide_indices", (None, "1", 2, 3), {}),
    ("class.run", (), {}),
    ("class.run", (1, 2), {}),
    ("class.export_slides_to_high_res_png", (None,), {"slide_indices": [1]}),
    ("class", (), {}),
    ("class", ({}, 2), {}),
    ("class", (), {"config": {}}),
    ("class", ({},), {"config_dict": {}}),
]


def resolve(to_img, target, cls):
    if target == "class":
        return cls
    kind, _, name = target.partition(".")
    if kind == "instance":
        return getattr(cls.__new__(cls), name)
    if kind == "class":
        return getattr(cls, name)
    return getattr(to_img, target)


@pytest.mark.parametrize("target, args, kwargs", ARGUMENT_CASES)
def test_argument_errors_match_the_interpreter(to_img, target, args, kwargs):
    references = types.SimpleNamespace(
        crop_slide_targets=reference_function("crop_slide_targets", PARAMS["crop_slide_targets"], 1),
        generate_preview_content=reference_function("generate_preview_content", PARAMS["generate_preview_content"]),
    )
    expected = type_error(lambda: resolve(references, target, reference_class())(*args, **kwargs))
    actual = type_error(lambda: resolve(to_img, target, to_img.ToImgApp)(*args, **kwargs))
    assert actual == expected


def test_argument_error_wording_samples(to_img):
    """A few texts written out, so a shared mistake with the reference cannot hide."""
    app = to_img.ToImgApp({})
    assert type_error(lambda: to_img.crop_slide_targets()) == (
        "crop_slide_targets() missing 6 required positional arguments: 'full_slide_png', 'targets', "
        "'output_dir', 'padding', 'start_img_idx', and 'slide_idx'"
    )
    assert type_error(lambda: to_img.ToImgApp.parse_slide_indices(app, "1", 2, 3)) == (
        "ToImgApp.parse_slide_indices() takes 3 positional arguments but 4 were given"
    )
    assert type_error(lambda: to_img.crop_slide_targets(*range(8))) == (
        "crop_slide_targets() takes from 6 to 7 positional arguments but 8 were given"
    )
    assert type_error(lambda: app.run(1)) == "ToImgApp.run() takes 1 positional argument but 2 were given"
    assert type_error(lambda: to_img.ToImgApp.run()) == (
        "ToImgApp.run() missing 1 required positional argument: 'self'"
    )
    assert type_error(lambda: app.parse_slide_indices("1", target_str="2")) == (
        "ToImgApp.parse_slide_indices() got multiple values for argument 'target_str'"
    )


def test_keywords_must_be_strings(to_img):
    reference = reference_function("generate_preview_content", PARAMS["generate_preview_content"])
    expected = type_error(lambda: reference(**{1: 2}))
    assert type_error(lambda: to_img.generate_preview_content(**{1: 2})) == expected


# ---- globals are looked up at each use ----------------------------------------


def test_rebound_global_is_used(to_img, monkeypatch):
    seen = []

    class FakePath:
        def __init__(self, value):
            seen.append(value)
            self.name = "renamed.gif"

    monkeypatch.setattr(to_img, "Path", FakePath)
    content = to_img.generate_preview_content(["img\\img1_slide1.gif"])
    assert seen == ["img/img1_slide1.gif"]
    # The base name came from the replacement, so no layout snippet either.
    assert content[2:4] == ["#### renamed.gif", "`![renamed.gif](img/img1_slide1.gif)`"]
    assert len(content) == 11


def test_module_global_shadows_a_builtin(to_img, monkeypatch):
    def fake_range(start, stop):
        return [stop, start]

    monkeypatch.setattr(to_img, "range", fake_range, raising=False)
    assert to_img.ToImgApp({}).parse_slide_indices("all", 3) == [4, 1]
    monkeypatch.undo()
    assert "range" not in vars(to_img)
    assert to_img.ToImgApp({}).parse_slide_indices("all", 3) == [1, 2, 3]


def test_a_rebound_built_in_is_seen_after_earlier_calls(to_img, monkeypatch):
    import builtins

    app = to_img.ToImgApp({})
    assert app.parse_slide_indices("2,1", 3) == [1, 2]  # sorted found once already
    monkeypatch.setattr(builtins, "sorted", lambda values: ["rebound"])
    assert app.parse_slide_indices("2,1", 3) == ["rebound"]
    monkeypatch.undo()
    assert app.parse_slide_indices("2,1", 3) == [1, 2]


def test_builtins_are_those_the_function_was_made_with(to_img):
    import builtins

    app = to_img.ToImgApp({})
    function = to_img.ToImgApp.parse_slide_indices
    assert function.__builtins__ is vars(builtins)
    assert function.__globals__ is vars(to_img)
    # A caller running under other builtins does not change what the function sees.
    restricted = {"__builtins__": {}, "app": app}
    assert eval("app.parse_slide_indices('all', 3)", restricted) == [1, 2, 3]


@pytest.mark.parametrize(
    "name, call",
    [
        ("log", lambda m: m.ToImgApp({}).parse_slide_indices("x", 3)),
        ("Path", lambda m: m.generate_preview_content(["a.gif"])),
    ],
)
def test_deleted_global_raises_name_error(to_img, monkeypatch, name, call):
    namespace = {}
    exec(f"def f():\n    return {name}\n", namespace)
    with pytest.raises(NameError) as expected:
        namespace["f"]()
    monkeypatch.delattr(to_img, name)
    with pytest.raises(NameError) as actual:
        call(to_img)
    assert str(actual.value) == str(expected.value) == f"name '{name}' is not defined"
    assert actual.value.name == name


# ---- pickling and copying, by reference as for Python functions -----------------


@pytest.mark.parametrize("path", [
    "crop_slide_targets", "generate_preview_content", "ToImgApp.__init__", "ToImgApp.parse_slide_indices",
    "ToImgApp.get_target_shapes_bbox_ratios", "ToImgApp.export_slides_to_high_res_png", "ToImgApp.run",
])
def test_functions_pickle_and_copy_by_reference(to_img, path):
    function = to_img
    for part in path.split("."):
        function = getattr(function, part)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(function, protocol)) is function
    assert copy.copy(function) is function and copy.deepcopy(function) is function
    # Bound methods pickle as Python's do: the instance and the method's name.
    app = pickle.loads(pickle.dumps(to_img.ToImgApp({"config": {"padding": 3}}).parse_slide_indices))
    assert app("all", 2) == [1, 2] and app.__self__.padding == 3


def test_the_command_function_pickles_as_a_decorated_python_function_does(to_img):
    """Its name in the module holds the click command, so pickle refuses it, as for a def under @click.command."""
    function = to_img.cmd_to_img.callback
    with pytest.raises(pickle.PicklingError, match="not the same object as zandrel.to_img.cmd_to_img"):
        pickle.dumps(function)


# ---- the initialisation protocol, in this process ------------------------------


def exec_def_function():
    library = ctypes.PyDLL(sys.modules["zandrel.to_img"].__file__)
    init = library.PyInit_to_img
    init.restype = ctypes.c_void_p
    init.argtypes = []
    module_def = init()
    exec_def = ctypes.pythonapi.PyModule_ExecDef
    exec_def.argtypes = [ctypes.py_object, ctypes.c_void_p]
    exec_def.restype = ctypes.c_int
    return lambda module: exec_def(module, module_def)


def test_set_up_for_another_module_object_is_refused(to_img, log):
    exec_def = exec_def_function()
    other = types.ModuleType("zandrel.to_img")
    with pytest.raises(RuntimeError) as info:
        exec_def(other)
    assert str(info.value) == "Module 'to_img' has already been imported. Re-initialisation is not supported."
    assert vars(other).keys() == {"__name__", "__doc__", "__package__", "__loader__", "__spec__"}
    # The module already set up is left as it is: `log` is not rebound.
    assert exec_def(to_img) == 0
    assert to_img.log is log


# ---- import-time behaviour, in fresh interpreters -------------------------------

FAKES = '''
import json, sys, types

events = []

class FakeLogger:
    def __init__(self, name):
        self.name = name
    def info(self, text): events.append(["info", text])
    def warning(self, text): events.append(["warning", text])
    def error(self, text): events.append(["error", text])

def install_fake_hollex(lazy_logger_error=None):
    hollex = types.ModuleType("hollex")
    hollex.__path__ = []
    app_logging = types.ModuleType("hollex.app_logging")
    file_io = types.ModuleType("hollex.fileIO")
    def lazy_logger(*args, **kwargs):
        events.append(["lazy_logger", list(args), kwargs])
        if lazy_logger_error is not None:
            raise lazy_logger_error
        logger = FakeLogger(args[0])
        app_logging.made.append(logger)
        return logger
    def setup_logging(*args, **kwargs):
        events.append(["setup_logging", list(args), kwargs])
    app_logging.made = []
    app_logging.lazy_logger = lazy_logger
    app_logging.setup_logging = setup_logging
    hollex.app_logging = app_logging
    hollex.fileIO = file_io
    sys.modules.update({"hollex": hollex, "hollex.app_logging": app_logging, "hollex.fileIO": file_io})
    return hollex

class FakeStream:
    def __init__(self, label, encoding, reconfigurable=True, on_encoding=None):
        self.label = label
        self._encoding = encoding
        self._on_encoding = on_encoding
        if reconfigurable:
            self.reconfigure = self._reconfigure
    @property
    def encoding(self):
        events.append(["encoding", self.label])
        if self._on_encoding is not None:
            self._on_encoding()
        return self._encoding
    def _reconfigure(self, *args, **kwargs):
        events.append(["reconfigure", self.label, list(args), kwargs])
    def write(self, text):
        return sys.__stderr__.write(text)
    def flush(self):
        pass

def report(**values):
    with open("result.json", "w", encoding="utf-8") as f:
        json.dump(values, f, ensure_ascii=False)

def outcome(action):
    try:
        action()
    except BaseException as exc:
        return [type(exc).__name__, str(exc)]
    return None
'''


def run_python(tmp_path, body, *args, timeout=120):
    script = tmp_path / "probe.py"
    script.write_text(FAKES + textwrap.dedent(body), encoding="utf-8")
    env = dict(os.environ, PYTHONIOENCODING="utf-8")
    env.pop("PYCLI_DEBUG", None)
    completed = subprocess.run(
        [sys.executable, str(script), *args],
        cwd=tmp_path, capture_output=True, text=True, encoding="utf-8", timeout=timeout, env=env,
    )
    result_file = tmp_path / "result.json"
    assert result_file.exists(), f"probe failed:\n{completed.stdout}\n{completed.stderr}"
    return completed, json.loads(result_file.read_text(encoding="utf-8"))


RECONFIGURE = {"encoding": "utf-8"}


@pytest.mark.parametrize(
    "stdout_encoding, stderr_encoding, reconfigured",
    [
        ("UTF-8", "utf-8", []),
        ("Utf-8", "cp950", ["err"]),
        ("utf8", "UTF-8", ["out"]),
        ("cp950", "utf8", ["out", "err"]),
    ],
)
def test_streams_switched_to_utf8_unless_already(tmp_path, stdout_encoding, stderr_encoding, reconfigured):
    _, result = run_python(tmp_path, f"""
        install_fake_hollex()
        sys.stdout = FakeStream("out", {stdout_encoding!r})
        sys.stderr = FakeStream("err", {stderr_encoding!r})
        import zandrel.to_img
        report(events=[e for e in events if e[0] in ("encoding", "reconfigure")])
    """)
    expected = []
    for label in ("out", "err"):
        expected.append(["encoding", label])
        if label in reconfigured:
            expected.append(["reconfigure", label, [], RECONFIGURE])
    assert result["events"] == expected


def test_stream_fetched_afresh_for_the_reconfigure_call(tmp_path):
    _, result = run_python(tmp_path, """
        install_fake_hollex()
        replacement = FakeStream("replacement", "utf-8")
        def swap():
            sys.stdout = replacement
        sys.stdout = FakeStream("out", "cp950", on_encoding=swap)
        sys.stderr = FakeStream("err", "utf-8")
        import zandrel.to_img
        report(events=[e for e in events if e[0] in ("encoding", "reconfigure")])
    """)
    assert result["events"] == [
        ["encoding", "out"],
        ["reconfigure", "replacement", [], RECONFIGURE],
        ["encoding", "err"],
    ]


@pytest.mark.parametrize(
    "set_streams, expected",
    [
        ("sys.stdout = None", ["AttributeError", "'NoneType' object has no attribute 'encoding'"]),
        ('sys.stdout = FakeStream("out", None)', ["AttributeError", "'NoneType' object has no attribute 'lower'"]),
        (
            'sys.stdout = FakeStream("out", "utf-8"); sys.stderr = FakeStream("err", "cp950", reconfigurable=False)',
            ["AttributeError", "'FakeStream' object has no attribute 'reconfigure'"],
        ),
        ('sys.stdout = FakeStream("out", "UTF-8", reconfigurable=False)', None),
    ],
)
def test_unguarded_streams(tmp_path, set_streams, expected):
    _, result = run_python(tmp_path, f"""
        install_fake_hollex()
        {set_streams}
        failure = outcome(lambda: __import__("zandrel.to_img"))
        report(failure=failure, loaded="zandrel.to_img" in sys.modules,
               lazy_logger=[e for e in events if e[0] == "lazy_logger"])
    """)
    assert result["failure"] == expected
    assert result["loaded"] is (expected is None)
    # The logger is created only after the streams have been dealt with.
    assert len(result["lazy_logger"]) == (1 if expected is None else 0)


def test_missing_pptx_fails_before_the_streams_are_touched(tmp_path):
    _, result = run_python(tmp_path, """
        install_fake_hollex()
        sys.modules["pptx"] = None
        sys.stdout = FakeStream("out", "cp950")
        sys.stderr = FakeStream("err", "cp950")
        failure = outcome(lambda: __import__("zandrel.to_img"))
        report(failure=failure, events=events, loaded="zandrel.to_img" in sys.modules)
    """)
    assert result["failure"] == ["ModuleNotFoundError", "import of pptx halted; None in sys.modules"]
    assert result["events"] == []
    assert result["loaded"] is False


def test_missing_hollex_fails_after_the_streams_and_a_later_import_starts_over(tmp_path):
    _, result = run_python(tmp_path, """
        sys.modules["hollex"] = None
        sys.stdout = FakeStream("out", "cp950")
        sys.stderr = FakeStream("err", "cp950")
        failure = outcome(lambda: __import__("zandrel.to_img"))
        first = list(events)
        loaded = "zandrel.to_img" in sys.modules
        del events[:]
        hollex = install_fake_hollex()
        import zandrel.to_img as m
        report(failure=failure, first=first, loaded=loaded, second=events,
               log_is_fake=m.log is hollex.app_logging.made[0], names=[n for n in vars(m) if not n.startswith("__")])
    """)
    streams = [
        ["encoding", "out"], ["reconfigure", "out", [], RECONFIGURE],
        ["encoding", "err"], ["reconfigure", "err", [], RECONFIGURE],
    ]
    assert result["failure"] == ["ModuleNotFoundError", "import of hollex halted; None in sys.modules"]
    assert result["first"] == streams
    assert result["loaded"] is False
    # The second attempt runs the whole set-up again.
    assert result["second"] == streams + [["lazy_logger", ["ToImg"], {}]]
    assert result["log_is_fake"] is True
    assert result["names"] == PUBLIC_NAMES


def test_lazy_logger_error_propagates_unchanged(tmp_path):
    _, result = run_python(tmp_path, """
        error = LookupError("no logger today")
        install_fake_hollex(lazy_logger_error=error)
        try:
            import zandrel.to_img
        except BaseException as exc:
            report(same=exc is error, loaded="zandrel.to_img" in sys.modules)
    """)
    assert result == {"same": True, "loaded": False}


def test_second_import_returns_the_same_module_without_running_set_up_again(tmp_path):
    _, result = run_python(tmp_path, """
        install_fake_hollex()
        sys.stdout = FakeStream("out", "cp950")
        sys.stderr = FakeStream("err", "cp950")
        import zandrel.to_img as first
        count = len(events)
        del sys.modules["zandrel.to_img"]
        import zandrel.to_img as second
        import importlib
        third = importlib.import_module("zandrel.to_img")
        report(same=second is first and third is first, first_count=count, events=events,
               in_sys_modules=sys.modules["zandrel.to_img"] is first)
    """)
    assert result["same"] is True
    assert result["in_sys_modules"] is True
    assert result["first_count"] == 5  # two tests, two switches, one logger
    assert len(result["events"]) == 5
    assert [e for e in result["events"] if e[0] == "lazy_logger"] == [["lazy_logger", ["ToImg"], {}]]


def test_python_c_import_uses_the_fakes_in_sys_modules(tmp_path):
    code = FAKES + textwrap.dedent("""
        comtypes = types.ModuleType("comtypes")
        comtypes.__path__ = []
        client = types.ModuleType("comtypes.client")
        client.CreateObject = lambda prog_id: None
        comtypes.client = client
        sys.modules.update({"comtypes": comtypes, "comtypes.client": client})
        hollex = install_fake_hollex()
        import zandrel.to_img as m
        report(
            comtypes=m.comtypes is comtypes and m.comtypes.client is client,
            hollex=m.app_logging is hollex.app_logging and m.fileIO is hollex.fileIO,
            log=m.log is hollex.app_logging.made[0] and m.log.name == "ToImg",
            calls=[e for e in events if e[0] in ("lazy_logger", "setup_logging")],
        )
    """)
    completed = subprocess.run(
        [sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120,
    )
    assert completed.returncode == 0, completed.stderr
    result = json.loads((tmp_path / "result.json").read_text(encoding="utf-8"))
    assert result == {
        "comtypes": True,
        "hollex": True,
        "log": True,
        # An ordinary import sets up no logging.
        "calls": [["lazy_logger", ["ToImg"], {}]],
    }


def test_executed_as_main_program_sets_up_logging_and_runs_the_command(tmp_path):
    completed, result = run_python(tmp_path, """
        import importlib.util
        install_fake_hollex()
        spec = importlib.util.find_spec("zandrel.to_img")
        m = importlib.util.module_from_spec(spec)
        m.__name__ = "__main__"
        sys.argv = ["to_img", "--help"]
        try:
            spec.loader.exec_module(m)
        except SystemExit as exc:
            code = exc.code
        else:
            code = "no exit"
        report(code=code, calls=[e for e in events if e[0] in ("lazy_logger", "setup_logging")],
               command=type(m.cmd_to_img).__name__)
    """)
    assert result["code"] == 0
    assert result["calls"] == [
        ["lazy_logger", ["ToImg"], {}],
        ["setup_logging", ["Zandrel"], {"debug": False, "file": None}],
    ]
    assert result["command"] == "Command"
    assert completed.stdout.startswith("Usage: to_img [OPTIONS]")
    for option in ("-c, --config", "--generate-config", "--debug"):
        assert option in completed.stdout


@pytest.mark.parametrize("main_first", [True, False], ids=["main interpreter first", "subinterpreter first"])
def test_import_from_another_interpreter_is_refused(tmp_path, main_first):
    _, result = run_python(tmp_path, f"""
        SUBINTERPRETER_CODE = (
            "import os\\n"
            "try:\\n"
            "    import zandrel.to_img\\n"
            "except BaseException as exc:\\n"
            "    answer = repr((type(exc).__name__, str(exc)))\\n"
            "else:\\n"
            "    answer = 'imported'\\n"
            "os.write({{write_end}}, answer.encode())\\n"
        )
        import os
        import _xxsubinterpreters as interpreters
        if {main_first}:
            import zandrel.to_img
        interp = interpreters.create(isolated=False)
        read_end, write_end = os.pipe()
        interpreters.run_string(interp, SUBINTERPRETER_CODE.format(write_end=write_end))
        os.close(write_end)
        answer = os.read(read_end, 4096).decode()
        interpreters.destroy(interp)
        import zandrel.to_img  # a refused import elsewhere does not lock this interpreter out
        report(answer=answer, still_there=sys.modules["zandrel.to_img"].ToImgApp.__name__)
    """)
    assert result["answer"] == repr((
        "ImportError",
        "Interpreter change detected - this module can only be loaded into one interpreter per process.",
    ))
    assert result["still_there"] == "ToImgApp"


def test_a_function_cleared_by_the_collector_keeps_valid_names(tmp_path):
    """As CPython clears a function (its type's tp_clear, run here by hand): the
    name and qualified name become empty texts; a call says what happened."""
    _, result = run_python(tmp_path, """
        import ctypes
        import zandrel.to_img as m

        get_slot = ctypes.pythonapi.PyType_GetSlot
        get_slot.restype, get_slot.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_int]
        Py_tp_clear = 51

        def clear(function):
            ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(get_slot(type(function), Py_tp_clear))(function)
            return [function.__name__, function.__qualname__, repr(function).startswith("<function  at ")]

        def plain():
            pass

        function = m.generate_preview_content
        report(compiled=clear(function), python=clear(plain), call=outcome(lambda: function([])))
    """)
    assert result["compiled"] == result["python"] == ["", "", True]
    assert result["call"][0] == "SystemError"
