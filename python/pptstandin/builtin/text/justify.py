"""Justified and distributed lines: the room a line leaves shared among its gaps.

A justified line (algn just, justLow) widens the spaces between its words until it fills the
line; a paragraph's last line, and a line ended by a line break, keep their natural spacing.
A distributed line (algn dist, thaiDist) fills every line, its last too, and a line without a
space between words spreads its letters instead.
"""

from __future__ import annotations

import re
from collections.abc import Sequence

from pptstandin.builtin.text.wrapping import Measure, Piece

_GAPS = re.compile(r"(\s+)")


def spread(pieces: Sequence[Piece], room: float, measure: Measure,
           letters: bool = False) -> list[tuple[float, float, Piece]]:
    """(x, width, piece) for the parts of a line's ``pieces`` (Pieces cut at their spaces, or into
    letters with ``letters``), placed so the line is ``room`` pixels wide. ``measure(text, font)``
    gives natural widths. The parts stand at their natural places when there is no gap to widen
    or no room to share."""
    parts: list[Piece] = []
    for piece in pieces:
        if piece.advance is not None:  # a tab keeps its width
            parts.append(piece)
            continue
        texts = list(piece.text) if letters else [t for t in _GAPS.split(piece.text) if t]
        parts.extend(piece.like(text) for text in texts)
    widths = [measure.of(part) for part in parts]
    if letters:
        gaps = set(range(len(parts) - 1))  # the room goes after every letter but the last
    else:
        # the spaces between words; a line's leading spaces keep their width
        first_word = next((i for i, part in enumerate(parts) if not part.text.isspace()), len(parts))
        gaps = {i for i, part in enumerate(parts) if i > first_word and part.text.isspace() and part.advance is None}
    extra = room - sum(widths)
    share = extra / len(gaps) if gaps and extra > 0 else 0.0
    placed, x = [], 0.0
    for index, (part, width) in enumerate(zip(parts, widths)):
        if index in gaps:
            width += share  # a widened space, or a letter with the room after it
        placed.append((x, width, part))
        x += width
    return placed


def gaps_between_words(pieces: Sequence[Piece]) -> bool:
    """Whether a line has a space between two of its words."""
    text = "".join(piece.text for piece in pieces).strip()
    return any(character.isspace() for character in text)
