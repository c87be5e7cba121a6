"""Conversion settings (ToImgApp construction, the default configuration text)
and slide selection (ToImgApp.parse_slide_indices)."""

from __future__ import annotations

import sys

import pytest
import yaml

DEFAULTS = {
    "target_slides": "all",
    "search_keyword": "crop_region",
    "output_dir": "./img",
    "scale_width": 4800,
    "padding": -40,
}
ATTRIBUTES = ["config", *DEFAULTS]

DEFAULT_YAML = (
    "config:\n"
    '  target_slides: "all"\n'
    '  search_keyword: "crop_region"\n'
    '  output_dir: "./img"\n'
    "  scale_width: 4800\n"
    "  padding: -40\n"
)


def settings_of(app):
    return {name: getattr(app, name) for name in DEFAULTS}


# ---- settings ----------------------------------------------------------------


def test_default_yaml_content_text_and_values(to_img, tmp_path):
    assert to_img.DEFAULT_YAML_CONTENT == DEFAULT_YAML
    parsed = yaml.safe_load(to_img.DEFAULT_YAML_CONTENT)
    assert parsed == {"config": DEFAULTS}
    assert type(parsed["config"]["scale_width"]) is int and type(parsed["config"]["padding"]) is int
    assert settings_of(to_img.ToImgApp(parsed)) == DEFAULTS

    path = tmp_path / "config.yaml"
    path.write_text(to_img.DEFAULT_YAML_CONTENT, encoding="utf-8")
    reread = yaml.safe_load(path.read_text(encoding="utf-8"))
    assert reread == parsed
    assert settings_of(to_img.ToImgApp(reread)) == DEFAULTS


@pytest.mark.parametrize("config_dict", [{}, {"other": 1}, {"config": {}}])
def test_missing_settings_take_the_defaults(to_img, config_dict):
    app = to_img.ToImgApp(config_dict)
    assert list(vars(app)) == ATTRIBUTES
    assert settings_of(app) == DEFAULTS
    assert app.config == {}


def test_settings_are_stored_unchanged(to_img):
    section = {
        "target_slides": " 1 , 3 ",
        "search_keyword": "Crop",
        "output_dir": 7,
        "scale_width": "wide",
        "padding": None,
        "debug": True,
    }
    config_dict = {"config": section, "ignored": {"padding": 5}}
    app = to_img.ToImgApp(config_dict=config_dict)
    assert app.config is section
    assert settings_of(app) == {
        "target_slides": " 1 , 3 ",
        "search_keyword": "Crop",
        "output_dir": 7,
        "scale_width": "wide",
        "padding": None,
    }


@pytest.mark.parametrize(
    "document, expected",
    [
        ("config:\n  target_slides: 3\n", dict(DEFAULTS, target_slides=3)),
        ("config:\n  padding:\n", dict(DEFAULTS, padding=None)),
        ("config:\n  padding: 12\n  debug: true\n", dict(DEFAULTS, padding=12)),
    ],
)
def test_parsed_documents(to_img, document, expected):
    app = to_img.ToImgApp(yaml.safe_load(document))
    assert settings_of(app) == expected


def test_each_construction_gets_a_fresh_empty_section(to_img):
    first, second = to_img.ToImgApp({}), to_img.ToImgApp({})
    assert first.config == second.config == {}
    assert first.config is not second.config
    first.config["x"] = 1
    assert to_img.ToImgApp({}).config == {}


def test_any_object_with_get_serves(to_img):
    calls = []

    class OnlyGet:
        def __init__(self, label, values):
            self.label, self.values = label, values

        def get(self, key, default):
            calls.append((self.label, key, default))
            return self.values.get(key, default)

    section = OnlyGet("section", {"padding": 3})
    app = to_img.ToImgApp(OnlyGet("top", {"config": section}))
    assert app.config is section
    assert settings_of(app) == dict(DEFAULTS, padding=3)
    assert calls == [
        ("top", "config", {}),
        ("section", "target_slides", "all"),
        ("section", "search_keyword", "crop_region"),
        ("section", "output_dir", "./img"),
        ("section", "scale_width", 4800),
        ("section", "padding", -40),
    ]


@pytest.mark.parametrize(
    "config_dict, message",
    [
        (None, "'NoneType' object has no attribute 'get'"),
        ([1], "'list' object has no attribute 'get'"),
        ("config", "'str' object has no attribute 'get'"),
        ({"config": None}, "'NoneType' object has no attribute 'get'"),
        (yaml.safe_load("config:\n"), "'NoneType' object has no attribute 'get'"),
        ({"config": "all"}, "'str' object has no attribute 'get'"),
    ],
)
def test_no_mapping_raises_attribute_error(to_img, config_dict, message):
    with pytest.raises(AttributeError) as info:
        to_img.ToImgApp(config_dict)
    assert str(info.value) == message


def test_attribute_error_ends_construction_half_way(to_img):
    app = to_img.ToImgApp.__new__(to_img.ToImgApp)
    with pytest.raises(AttributeError):
        app.__init__({"config": None})
    # `config` was set before the section was read; nothing after it.
    assert vars(app) == {"config": None}


# ---- slide selection -----------------------------------------------------------


def out_of_range(val, total=5):
    return f"⚠️ 頁碼 {val} 超出投影片總頁數範圍 (1~{total})，已略過。"


def unparsable(part):
    return f"⚠️ 無法解析的頁碼格式: '{part}'，已略過。"


SELECTION_CASES = [
    # (target_str, total_slides, result, warnings)
    ("all", 5, [1, 2, 3, 4, 5], []),
    (" ALL ", 5, [1, 2, 3, 4, 5], []),
    ("All", 5, [1, 2, 3, 4, 5], []),
    ("\tall\n", 5, [1, 2, 3, 4, 5], []),
    ("all", 0, [], []),
    ("1,2,4", 5, [1, 2, 4], []),
    ("3", 5, [3], []),
    ("4, 1 ,4", 5, [1, 4], []),
    ("1,,2,", 5, [1, 2], []),
    (" , ", 5, [], []),
    ("", 5, [], []),
    ("0", 5, [], [out_of_range(0)]),
    ("-1", 5, [], [out_of_range(-1)]),
    ("6", 5, [], [out_of_range(6)]),
    ("6,6", 5, [], [out_of_range(6), out_of_range(6)]),
    ("+2", 5, [2], []),
    ("02", 5, [2], []),
    (" 2 ", 5, [2], []),
    ("2.0", 5, [], [unparsable("2.0")]),
    ("2-4", 5, [], [unparsable("2-4")]),
    ("2~4", 5, [], [unparsable("2~4")]),
    ("all,2", 5, [2], [unparsable("all")]),
    ("A", 5, [], [unparsable("a")]),
    ("1，2", 5, [], [unparsable("1，2")]),
    ("😀", 5, [], [unparsable("😀")]),  # a four-byte character widens the message around it
    ("0x2", 5, [], [unparsable("0x2")]),
    ("1e0", 5, [], [unparsable("1e0")]),
    (None, 5, [], [unparsable("none")]),
    ([1, 2], 5, [], [unparsable("[1"), unparsable("2]")]),
    (3, 5, [3], []),
    (0, 5, [], []),
    (9, 5, [], []),
    (2.0, 5, [], [unparsable("2.0")]),
    # Warnings keep input order; the result is sorted.
    ("9,x,2,0,1", 5, [1, 2], [out_of_range(9), unparsable("x"), out_of_range(0)]),
    ("3", 2, [], [out_of_range(3, 2)]),
    ("1", 0, [], [out_of_range(1, 0)]),
    # The interpreter's own decimal conversion.
    ("１,２", 5, [1, 2], []),
    ("1_0", 20, [10], []),
    ("1__0", 20, [], [unparsable("1__0")]),
    ("_1", 20, [], [unparsable("_1")]),
    ("- 1", 5, [], [unparsable("- 1")]),
]


def outcome(fn):
    try:
        return fn()
    except Exception as e:  # noqa: BLE001 - the error itself is what is compared
        return type(e), str(e)


@pytest.mark.parametrize("total_slides", [-3, 1, True, 300, 2**62, 2**70, 2.5, "5"])
def test_all_slides_is_list_of_range_for_any_total(to_img, log, total_slides):
    selected = outcome(lambda: to_img.ToImgApp({}).parse_slide_indices("all", total_slides))
    assert selected == outcome(lambda: list(range(1, total_slides + 1)))


@pytest.mark.parametrize("target_str, total_slides, result, warnings", SELECTION_CASES)
def test_parse_slide_indices(to_img, log, target_str, total_slides, result, warnings):
    selected = to_img.ToImgApp({}).parse_slide_indices(target_str, total_slides)
    assert selected == result
    assert all(type(n) is int for n in selected)
    assert log.records == [("warning", text) for text in warnings]


@pytest.mark.parametrize("target_str, total_slides, result, warnings", SELECTION_CASES)
def test_the_front_end_reads_a_selection_as_the_run_does(target_str, total_slides, result, warnings):
    """The selection the note on earlier cut images counts with."""
    from zandrel.slide_ranges import run_selection

    assert run_selection(target_str, total_slides) == result


@pytest.mark.parametrize("value, total, expected", [(True, 5, [True]), (False, 5, []), (True, 0, [])])
def test_booleans_take_the_integer_form(to_img, log, value, total, expected):
    selected = to_img.ToImgApp({}).parse_slide_indices(value, total)
    assert selected == expected
    assert all(item is value for item in selected)
    assert log.records == []


def test_integer_form_returns_the_value_itself(to_img, log):
    class Slide(int):
        pass

    value = Slide(2)
    assert to_img.ToImgApp({}).parse_slide_indices(value, 5)[0] is value
    assert to_img.ToImgApp({}).parse_slide_indices(target_str=10**30, total_slides=5) == []


def test_integer_form_for_whatever_isinstance_accepts(to_img, log):
    class ClaimsInt:
        """Not an int, but its __class__ says so: isinstance(x, int) is true."""

        __class__ = int

        def __ge__(self, other):
            return True

        def __le__(self, other):
            return True

    value = ClaimsInt()
    assert isinstance(value, int)
    assert to_img.ToImgApp({}).parse_slide_indices(value, 5)[0] is value
    assert log.records == []


def test_warning_for_an_unreadable_number_runs_in_the_handler(to_img, monkeypatch):
    """As under `except ValueError:`: the logger sees the conversion error in
    sys.exc_info(), and an error it raises carries that error as context."""
    seen = []

    class Broken:
        def warning(self, text):
            seen.append(sys.exc_info()[1])
            raise RuntimeError(text)

    monkeypatch.setattr(to_img, "log", Broken())
    with pytest.raises(RuntimeError) as info:
        to_img.ToImgApp({}).parse_slide_indices("x", 5)
    assert isinstance(seen[0], ValueError) and str(seen[0]) == "invalid literal for int() with base 10: 'x'"
    assert info.value.__context__ is seen[0]
    assert sys.exc_info() == (None, None, None)


def test_each_setting_is_read_through_the_stored_config_attribute(to_img):
    class Replacing(to_img.ToImgApp):
        def __setattr__(self, name, value):
            if name == "config":
                value = {"padding": 7, "target_slides": "2"}
            super().__setattr__(name, value)

    app = Replacing({"config": {"padding": 1, "target_slides": "1"}})
    assert (app.padding, app.target_slides, app.scale_width) == (7, "2", 4800)


def test_result_is_a_new_list(to_img, log):
    app = to_img.ToImgApp({})
    first, second = app.parse_slide_indices("all", 3), app.parse_slide_indices("all", 3)
    assert first == second and first is not second


def test_exception_other_than_value_error_propagates(to_img, log):
    class Unprintable:
        def __str__(self):
            raise LookupError("no text")

    with pytest.raises(LookupError, match="no text"):
        to_img.ToImgApp({}).parse_slide_indices(Unprintable(), 5)
    assert log.records == []


def test_logger_failure_propagates(to_img, monkeypatch):
    class Broken:
        def warning(self, text):
            raise RuntimeError(text)

    monkeypatch.setattr(to_img, "log", Broken())
    with pytest.raises(RuntimeError) as info:
        to_img.ToImgApp({}).parse_slide_indices("x,1", 5)
    assert str(info.value) == unparsable("x")
