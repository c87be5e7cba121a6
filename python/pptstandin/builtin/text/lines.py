"""How tall a line of text is and where its baseline sits: one rule, for measuring and drawing.

A line at single spacing is 1.2 times its largest text size, whatever the font (PowerPoint and
LibreOffice agree on that: Calibri's own line, 1.22 em, would drift a paragraph's lines apart).
Spacing in percent scales that height, spacing in points replaces it; either way the difference
is taken above the text. The baseline sits the font's descent above the line's bottom, the
descent being the one the font file gives its lines (its hhea descender), so a font with a deep
descent sits higher in its line than one with a shallow descent (Calibri's text higher than
Arial's, as PowerPoint's own pictures of slides show).
"""

from __future__ import annotations

import os
import struct
from collections.abc import Sequence
from functools import lru_cache
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from pptstandin.builtin.text.wrapping import Font

try:
    from fontTools.ttLib import TTFont, TTLibError
except ImportError:  # the rule falls back to the descent FreeType gives
    TTFont = None

SINGLE = 1.2
# A descent outside this share of the size is a font's oddity (a symbol or maths font reaching
# far down), not where its text sits: it is kept within these bounds.
_DESCENT_BOUNDS = (0.1, 0.3)


def single_height(size_px: float) -> float:
    """Pixels of a line at single spacing whose largest text is ``size_px``."""
    return size_px * SINGLE


# Kept per font file and face for the life of the process: the files are the system's fonts,
# which do not change while slides are drawn.
@lru_cache(maxsize=128)
def _file_descent(path: str | bytes | os.PathLike[str], index: int) -> float | None:
    """The font file's descent (hhea descender, else OS/2 typographic descender) as a share of its
    em, or None when the file gives none."""
    if TTFont is None:
        return None
    try:
        with TTFont(path, fontNumber=index, lazy=True) as face:
            # the em is read from the table's bytes: decoding the whole table only to warn about
            # dates some free fonts leave unset
            (em,) = struct.unpack_from(">H", face.reader["head"], 18)
            depth = -face["hhea"].descent or -face["OS/2"].sTypoDescender
            return depth / em if em and depth > 0 else None
    except (OSError, KeyError, AttributeError, TTLibError, ValueError, struct.error):
        return None


def descent(face: Font, size_px: float) -> float:
    """Pixels from a line's baseline down to its bottom for text of ``size_px`` in ``face``."""
    path = getattr(face, "path", None)
    share = None
    if isinstance(path, (str, bytes, os.PathLike)):
        share = _file_descent(path, getattr(face, "index", 0))
    if share is None:
        # a font Pillow holds in memory (its own default): the descent FreeType gives, in pixels
        try:
            share = face.getmetrics()[1] / size_px
        except AttributeError:  # a bitmap font: a common descent
            share = SINGLE - 1.0
    low, high = _DESCENT_BOUNDS
    return min(high, max(low, share)) * size_px


def line_descent(faces: Sequence[Font], sizes: Sequence[float]) -> float:
    """Pixels from the baseline to the bottom of a line holding text in these faces and sizes:
    the deepest of their descents."""
    return max(descent(face, size) for face, size in zip(faces, sizes))
