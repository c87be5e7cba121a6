"""Tab stops: where a tab character moves the text that follows it.

A paragraph's stops are its own list (a:tabLst, nearest style first), then default stops every
defTabSz (one inch unless set) from the text box's left edge inside its insets, past the last
listed stop. Text after a stop starts at it, whatever the stop's alignment.
"""

from __future__ import annotations

import math
from collections.abc import Iterable, Sequence

from pptstandin.builtin.ooxml.xml import Element, child, children

DEFAULT_TAB_EMU = 914400  # positions and intervals are in EMU


class TabStops:
    def __init__(self, stops_px: Iterable[float], interval_px: float) -> None:
        self.stops = sorted(stops_px)
        self.interval = max(1.0, interval_px)

    @classmethod
    def of(cls, psources: Sequence[Element | None], px_per_emu: float) -> TabStops:
        """The stops a paragraph's properties (nearest first) give."""
        listed = next((found for found in (child(src, "tabLst") for src in psources) if found is not None), None)
        stops = []
        for tab in children(listed, "tab"):
            try:
                stops.append(int(tab.get("pos", "0")) * px_per_emu)
            except ValueError:
                continue
        interval = next((src.get("defTabSz") for src in psources if src is not None and src.get("defTabSz")), None)
        try:
            interval_emu = int(interval) if interval is not None else DEFAULT_TAB_EMU
        except ValueError:
            interval_emu = DEFAULT_TAB_EMU
        return cls(stops, (interval_emu if interval_emu > 0 else DEFAULT_TAB_EMU) * px_per_emu)

    def after(self, x: float) -> float:
        """The first stop right of ``x`` (pixels from the box's left edge inside its insets)."""
        for stop in self.stops:
            if stop > x + 0.5:
                return stop
        return (math.floor(x / self.interval + 1e-6) + 1) * self.interval
