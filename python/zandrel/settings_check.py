"""The settings of a `to-img` configuration file, checked before the run.

A misspelled name is warned about with the closest known one; a value the
run could only fail on (or would quietly misuse) refuses the run in one line
naming the file, the setting, the value and what is expected, before any
slide is drawn. Every value the run can use passes unchanged, but for one
thing a shell would do too: a `~` leading `output_dir` means the home folder
(:func:`expand_home`).

Five settings with one rule each read more plainly as the table below than
as a schema for a validation library, whose messages would have to be
rewritten into these lines anyway.
"""
from __future__ import annotations

import difflib
import math
import os
from collections.abc import Callable, Mapping

import click

SECTION = "config"
#: The largest slide width, in pixels, that a slide is drawn at.
MAX_SCALE_WIDTH = 20000


def _is_int(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _is_pixels(value: object) -> bool:
    return (_is_int(value) or isinstance(value, float)) and math.isfinite(value)


#: setting -> (does the run work with this value?, what is expected)
RULES: dict[str, tuple[Callable[[object], bool], str]] = {
    # Any text is read as "all" or a comma-separated list, an integer selects
    # that one slide. A boolean would be selected as slide 1 or 0, which no
    # slide export accepts.
    "target_slides": (
        lambda v: isinstance(v, str) or _is_int(v),
        'text ("all" or slide numbers such as "1,2,4") or one slide number',
    ),
    "search_keyword": (
        lambda v: isinstance(v, str) and v != "",
        "a non-empty text (the keyword in the marking shapes)",
    ),
    "output_dir": (lambda v: isinstance(v, str), 'a folder path as text, such as "./img"'),
    "scale_width": (
        lambda v: _is_int(v) and 1 <= v <= MAX_SCALE_WIDTH,
        f"a whole number of pixels from 1 to {MAX_SCALE_WIDTH}",
    ),
    "padding": (_is_pixels, "a number of pixels (negative trims), such as -40"),
}
#: Settings the run keeps in the section without checking them.
OTHER_SETTINGS = ("debug",)
KNOWN_SETTINGS = (*RULES, *OTHER_SETTINGS)


class SettingsRefused(click.ClickException):
    """A configuration the run could only fail on: one ``Error:`` line, exit status 1."""


def shown(value: object) -> str:
    """A value as the YAML file wrote it."""
    if value is None:
        return "empty"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return repr(value)
    return str(value)


def _hint(name: object, known: tuple[str, ...]) -> str:
    close = difflib.get_close_matches(str(name), known, n=1, cutoff=0.6)
    return f"; did you mean '{close[0]}'?" if close else ""


def _warn(text: str) -> None:
    click.echo(f"Warning: {text}", err=True)


def check_settings(data: Mapping, path: str) -> None:
    """Warn about unknown names in the configuration ``data`` read from
    ``path``, and raise :class:`SettingsRefused` for a value the run cannot use."""
    others = [key for key in data if key != SECTION]
    if SECTION not in data:
        if others:
            names = ", ".join(f"'{key}'" for key in others)
            close = difflib.get_close_matches(str(others[0]), (SECTION,), n=1, cutoff=0.6)
            hint = f", did you mean '{SECTION}'?" if len(others) == 1 and close else ""
            _warn(f"{path} has no '{SECTION}' section, so every setting takes its default: "
                  f"it holds {names}{hint}")
        return
    for key in others:
        _warn(f"unknown section '{key}' in {path}, ignored{_hint(key, (SECTION,))}")
    section = data[SECTION]
    if section is None:  # "config:" with nothing under it
        raise SettingsRefused(f"{path}: the '{SECTION}' section is empty; expected settings under it, "
                              f"or no '{SECTION}:' line at all for the defaults")
    if not isinstance(section, Mapping):
        raise SettingsRefused(f"{path}: '{SECTION}' is {shown(section)}; expected settings under it, "
                              f"such as 'scale_width: 4800'")
    for key in section:
        if key not in KNOWN_SETTINGS:
            _warn(f"unknown setting '{key}' in {path}{_hint(key, KNOWN_SETTINGS)}")
    for key, (usable, expected) in RULES.items():
        if key in section and not usable(section[key]):
            raise SettingsRefused(f"{path}: {key} is {shown(section[key])}; expected {expected}")


def expand_home(data: dict, path: str) -> None:
    """Let a leading ``~`` or ``~user`` of ``output_dir`` in the configuration
    ``data`` (read from ``path``) name that home folder, as a shell would; one
    that names no home folder here is refused rather than made as a folder
    named ``~``."""
    section = data.get(SECTION)
    if not isinstance(section, dict):
        return
    value = section.get("output_dir")
    if not isinstance(value, str) or not value.startswith("~"):
        return
    expanded = os.path.expanduser(value)
    if expanded.startswith("~"):
        home = value.split("/", 1)[0].split(os.sep, 1)[0]
        raise SettingsRefused(f"{path}: output_dir is {shown(value)}; '{home}' names no home folder here")
    section["output_dir"] = expanded
