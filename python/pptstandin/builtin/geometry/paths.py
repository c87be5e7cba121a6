"""The subpaths a shape's outline is made of, in pixels relative to its box's top-left corner."""

from __future__ import annotations

from typing import NamedTuple

from pptstandin.builtin.pixels import Point


class PathFill(NamedTuple):
    """How the subpaths of one filled path are filled: together, by the even-odd rule (so an inner
    subpath cuts a hole), and with this shade laid over the shape's fill (norm: none; darken,
    darkenLess, lighten, lightenLess: the sides of solids and folds)."""

    number: int  # the path's number in its geometry, from 1
    shade: str = "norm"


class Subpath(NamedTuple):
    """One run of connected points of an outline: closed or open, filled as part of its path
    (None: outline only) and stroked or not."""

    points: list[Point]
    closed: bool
    filled: PathFill | None
    stroked: bool
