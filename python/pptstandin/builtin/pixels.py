"""The small values every part of the built-in renderer passes: colours, points and boxes in pixels."""

from __future__ import annotations

from typing import TypeAlias

#: A colour as red, green and blue from 0 to 255.
RGB: TypeAlias = tuple[int, int, int]
#: A colour with its opacity (alpha) from 0 to 255.
RGBA: TypeAlias = tuple[int, int, int, int]
#: A point in pixels of the slide image (fractions allowed).
Point: TypeAlias = tuple[float, float]
#: A box in pixels: left, top, right, bottom (right and bottom exclusive).
Box: TypeAlias = tuple[int, int, int, int]

__all__ = ["RGB", "RGBA", "Box", "Point"]
