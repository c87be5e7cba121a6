"""Where categories and values lie along a chart's axes, in pixels of the plot."""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple

if TYPE_CHECKING:
    from collections.abc import Callable

    from pptstandin.builtin.drawers.charts.layout import Rect


class ValueScale:
    """Where a value lies along the value axis of the plot ``box``, in pixels."""

    def __init__(self, v_min: float, v_max: float, reversed_: bool, horizontal: bool, box: Rect) -> None:
        self.min, self.max, self.reversed, self.horizontal, self.box = v_min, v_max, reversed_, horizontal, box

    def pos(self, v: float) -> float:
        left, top, right, bottom = self.box
        frac = (v - self.min) / (self.max - self.min)
        if self.reversed:
            frac = 1 - frac
        return left + frac * (right - left) if self.horizontal else bottom - frac * (bottom - top)


class ValuePlacing(NamedTuple):
    """What a plot's series are drawn with on their value axis: where a value lies, and where zero does."""

    pos: Callable[[float], float]
    zero: float


class CategorySlots:
    """Where category i sits along the category axis (offsets from the axis start)."""

    def __init__(self, count: int, slot: float, reversed_: bool, on_edges: bool) -> None:
        self.count, self.slot, self.reversed, self.on_edges = count, slot, reversed_, on_edges

    def index(self, i: int) -> int:
        return self.count - 1 - i if self.reversed else i

    def start(self, i: int) -> float:
        return self.slot * self.index(i)

    def centre(self, i: int) -> float:
        if self.on_edges and self.count > 1:
            return self.slot * self.count * self.index(i) / (self.count - 1)
        return self.slot * (self.index(i) + 0.5)
