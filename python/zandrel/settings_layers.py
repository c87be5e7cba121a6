"""The settings of a `cut` run: options over a configuration file over the defaults.

The defaults are the run's own default configuration; a configuration file
is read and checked as `to-img` reads it; each option given is checked by
the same rule as the setting it stands for, its one-line error naming the
option.
"""
from __future__ import annotations

import functools
import os
from collections.abc import Mapping

from zandrel.settings_check import RULES, SECTION, SettingsRefused, check_settings, expand_home, shown

#: option -> the setting it gives
OPTION_SETTINGS = {
    "--slides": "target_slides",
    "--keyword": "search_keyword",
    "--out": "output_dir",
    "--width": "scale_width",
    "--padding": "padding",
}


@functools.cache
def _defaults() -> tuple[tuple[str, object], ...]:
    from hollex import fileIO
    from zandrel import to_img

    data = fileIO.load_yaml_string(to_img.DEFAULT_YAML_CONTENT, label="defaults")
    return tuple((data or {}).get(SECTION, {}).items())


def default_settings() -> dict:
    """The settings a run takes when nothing else is given."""
    return dict(_defaults())


def file_settings(path: str) -> dict:
    """The settings section of the configuration file ``path``, checked."""
    from hollex import fileIO

    if not os.path.exists(path):
        raise SettingsRefused(f"Config file '{path}' does not exist.")
    data = fileIO.load_yaml_config(path)
    if data is None:
        return {}
    check_settings(data, path)
    expand_home(data, path)
    return dict(data.get(SECTION) or {})


def layered_settings(config: str | None, options: Mapping[str, object]) -> dict:
    """The defaults, overridden by the file ``config`` (if any), overridden
    by the ``options`` given (option name -> value; None for an absent one)."""
    settings = default_settings()
    if config is not None:
        settings.update(file_settings(os.path.expanduser(config)))
    for option, value in options.items():
        if value is None:
            continue
        key = OPTION_SETTINGS[option]
        usable, expected = RULES[key]
        if not usable(value):
            raise SettingsRefused(f"{option} is {shown(value)}; expected {expected}")
        settings[key] = value
    return settings
