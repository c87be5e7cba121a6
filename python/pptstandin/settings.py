"""Every setting of the stand-in, read from the environment in one place.

``Settings.read()`` takes the ``ZANDREL_*`` variables once, when a deck is
opened; the deck's ``DeckSource`` carries them to its renderer. A value is
checked when it is first used, so a setting of a renderer that does not run
(``ZANDREL_SOFFICE_MEMORY`` when only the built-in renderer draws) cannot stop
the run::

    settings = Settings.read()
    settings.links          # "off" or "local"
    settings.soffice_memory # bytes, or None for "unlimited"
"""

from __future__ import annotations

import math
import os
from collections.abc import Mapping
from dataclasses import dataclass, field

__all__ = [
    "BUILTIN_TIMEOUT_ENV",
    "LINKS_ENV",
    "MAX_IMAGE_SIDE",
    "MAX_SECONDS",
    "MEMORY_ENV",
    "RENDERER_ENV",
    "Settings",
    "TIMEOUT_ENV",
]

RENDERER_ENV = "ZANDREL_RENDERER"
LINKS_ENV = "ZANDREL_EXTERNAL_LINKS"
TIMEOUT_ENV = "ZANDREL_SOFFICE_TIMEOUT"
MEMORY_ENV = "ZANDREL_SOFFICE_MEMORY"
BUILTIN_TIMEOUT_ENV = "ZANDREL_BUILTIN_TIMEOUT"
_NAMES = (RENDERER_ENV, LINKS_ENV, TIMEOUT_ENV, MEMORY_ENV, BUILTIN_TIMEOUT_ENV)

#: Largest image side accepted, in pixels; beyond this a mistaken width would exhaust memory.
#: The command line's largest ``scale_width`` is the same number.
MAX_IMAGE_SIDE = 20000
#: The longest time limit a renderer setting takes, in seconds (a day).
MAX_SECONDS = 86400.0

AUTO = "auto"
OFF = "off"
LOCAL = "local"
POLICIES = (OFF, LOCAL)
#: Seconds one LibreOffice call may take unless ZANDREL_SOFFICE_TIMEOUT says otherwise.
DEFAULT_SOFFICE_TIMEOUT = 120.0
#: soffice's address space, in MiB, unless ZANDREL_SOFFICE_MEMORY says otherwise. A
#: conversion that needs more ends with a clear error instead of exhausting the machine.
DEFAULT_MEMORY_MIB = 4096
MIN_MEMORY_MIB = 512
UNLIMITED = "unlimited"
#: Seconds one slide's built-in drawing may take before the shapes still being drawn are left out.
DEFAULT_BUILTIN_TIMEOUT = 60.0


@dataclass(frozen=True)
class Settings:
    """The stand-in's environment variables as they were when read (unset ones absent)."""

    raw: Mapping[str, str] = field(default_factory=dict)

    @classmethod
    def read(cls, environ: Mapping[str, str] | None = None) -> Settings:
        """The settings as the environment (``os.environ`` unless given) holds them now."""
        source = os.environ if environ is None else environ
        return cls({name: source[name] for name in _NAMES if name in source})

    @property
    def renderer(self) -> str:
        """The renderer asked for, lower case; "auto" when unset or blank. Checked against the registry."""
        return self.raw.get(RENDERER_ENV, "").strip().lower() or AUTO

    @property
    def renderer_text(self) -> str:
        """``ZANDREL_RENDERER`` as it was written, for messages."""
        return self.raw.get(RENDERER_ENV, "")

    @property
    def links(self) -> str:
        """``ZANDREL_EXTERNAL_LINKS``: "off" (also when unset or empty) or "local"."""
        raw = self.raw.get(LINKS_ENV, "")
        value = raw.strip().lower() or OFF
        if value not in POLICIES:
            raise ValueError(f"{LINKS_ENV} must be one of {', '.join(POLICIES)}; got {raw!r}")
        return value

    @property
    def soffice_timeout(self) -> float:
        """Seconds one LibreOffice call may take (``ZANDREL_SOFFICE_TIMEOUT``, default 120)."""
        return self.seconds(TIMEOUT_ENV, DEFAULT_SOFFICE_TIMEOUT)

    @property
    def builtin_timeout(self) -> float:
        """Seconds the built-in drawing of one slide may take (``ZANDREL_BUILTIN_TIMEOUT``, default 60)."""
        return self.seconds(BUILTIN_TIMEOUT_ENV, DEFAULT_BUILTIN_TIMEOUT)

    @property
    def soffice_memory(self) -> int | None:
        """soffice's address-space bound in bytes (``ZANDREL_SOFFICE_MEMORY`` in MiB, default 4096),
        or None for "unlimited"."""
        raw = self.raw.get(MEMORY_ENV, "").strip()
        if raw.lower() == UNLIMITED:
            return None
        if not raw:
            return DEFAULT_MEMORY_MIB * 1024**2
        if not raw.isdigit() or not MIN_MEMORY_MIB <= int(raw) <= 1024**2:
            raise ValueError(
                f"{MEMORY_ENV} must be a number of MiB from {MIN_MEMORY_MIB} to {1024**2}, or "
                f"'{UNLIMITED}'; got {raw!r}"
            )
        return int(raw) * 1024**2

    def seconds(self, name: str, default: float) -> float:
        """A time limit from the variable ``name``: ``default`` when unset or blank; a ValueError
        naming the setting when it is not a positive number of seconds of at most :data:`MAX_SECONDS`."""
        raw = self.raw.get(name, "").strip()
        if not raw:
            return default
        try:
            value = float(raw)
        except ValueError:
            value = math.nan
        if not 0 < value <= MAX_SECONDS:  # NaN fails both comparisons
            raise ValueError(f"{name} must be a positive number of seconds, at most {MAX_SECONDS:g}; got {raw!r}")
        return value
