"""Free font families that stand in for office fonts that are seldom installed.

Each named family is replaced by the free family closest to it in width, so that
lines break where they break in the deck's own fonts: fontconfig would otherwise
give its default sans (or serif), which is much wider than most of them. Both
renderers use this one table, so they substitute alike.
"""

from __future__ import annotations

import shutil
import subprocess
from dataclasses import dataclass
from functools import lru_cache

_STAND_INS = {
    # Aptos and its title face Aptos Display set text about as wide as Calibri (measured on
    # PowerPoint's own slide pictures), narrower than Arial
    "Carlito": ("Calibri", "Calibri Light", "Aptos", "Aptos Display", "Corbel", "Arial Narrow"),
    "Caladea": ("Cambria",),
    "Liberation Sans": ("Segoe UI", "Segoe UI Light", "Segoe UI Semibold", "Helvetica Neue",
                        "Arial Nova", "Gill Sans MT", "Franklin Gothic Book", "Roboto", "Roboto Light",
                        "Tahoma", "Trebuchet MS", "FreightSansLFPro"),
    "Liberation Serif": ("Georgia", "Garamond", "Book Antiqua", "Palatino Linotype", "Century Schoolbook"),
    "Liberation Mono": ("Consolas", "Lucida Console"),
    # the Chinese UI face: its Latin letters are drawn in the same font as its Chinese ones
    "WenQuanYi Micro Hei": ("Microsoft YaHei", "Microsoft YaHei Light", "Microsoft YaHei UI",
                            "\u5fae\u8f6f\u96c5\u9ed1", "\u5fae\u8f6f\u96c5\u9ed1 Light"),
}

# The built-in renderer draws some stand-ins a little larger or smaller, so that their text
# comes out as wide as the office font's (measured against PowerPoint's own PDFs of decks).
# LibreOffice's font replacement table has no sizes: it draws the stand-in at the size asked.
_SIZE_FACTORS: dict[str, float] = {
    # text in FreightSans is narrow and small on its body: 0.9 of Liberation Sans (mean distance
    # of its slides to PowerPoint's pages 14.76 in DejaVu Sans, 13.24 in Liberation Sans, 10.87 at 0.9)
    "freightsanslfpro": 0.9,
    # Consolas is 0.55 em a letter, Liberation Mono 0.6 (its slides: 6.83 at 1.0, 6.20 at 0.92)
    "consolas": 0.92,
}

# office family -> the free family drawn in its place
CLOSER_FAMILIES = {office: free for free, offices in _STAND_INS.items() for office in offices}

# the same, keyed by the lower-case name
CLOSER_FAMILIES_LOWER = {office.lower(): free for office, free in CLOSER_FAMILIES.items()}


@dataclass(frozen=True)
class StandIn:
    """The free family drawn for an office family, and the factor its size is drawn at."""

    family: str
    size: float = 1.0


def stand_in_for(family: str) -> StandIn | None:
    """The stand-in for an office family (any case), or None when the table has none."""
    free = CLOSER_FAMILIES_LOWER.get(family.lower())
    if free is None:
        return None
    return StandIn(free, _SIZE_FACTORS.get(family.lower(), 1.0))


def fc_match(family: str, bold: bool = False, italic: bool = False, cjk: bool = False) -> tuple[str, str]:
    """fontconfig's (file, family names) for a family and style; ("", "") when it gives none or
    cannot be asked."""
    program = shutil.which("fc-match")
    if not program:
        return "", ""
    pattern = family + (":bold" if bold else "") + (":italic" if italic else "") + (":lang=zh-tw" if cjk else "")
    try:
        found = subprocess.run(
            [program, "-f", "%{file}\n%{family}", pattern], capture_output=True, text=True, timeout=10, check=False,
        ).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        found = ""
    file, _, families = found.partition("\n")
    return file, families


@lru_cache(maxsize=None)
def is_installed(family: str) -> bool:
    """True when fontconfig has the family itself, not only a fallback for it (and when
    fontconfig cannot be asked: then nothing is replaced)."""
    families = fc_match(family)[1]
    return not families or family.lower() in families.lower()


def missing_office_families() -> dict[str, str]:
    """The office families that are not installed here, each with the free family drawn instead."""
    return {office: free for office, free in CLOSER_FAMILIES.items() if not is_installed(office)}
