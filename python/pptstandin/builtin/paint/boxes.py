"""Frames drawn where a shape could not be: a thin grey box, with a label at its centre."""

from __future__ import annotations

from typing import TYPE_CHECKING

from pptstandin.builtin.text.body import font

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.pixels import Box

FRAME_COLOUR = (160, 160, 160)


def framed_box(canvas: Canvas, box: Box, label: str | None = None) -> None:
    """A thin grey frame (and an optional label at its centre) where a shape could not be drawn."""
    x0, y0, x1, y1 = box
    if x1 - x0 < 2 or y1 - y0 < 2:
        return
    width = max(1, round(canvas.image.width / 800))
    canvas.draw.rectangle((x0, y0, x1 - 1, y1 - 1), outline=FRAME_COLOUR, width=width)
    if label:
        size = max(6, min(round((y1 - y0) / 8), round(canvas.image.width / 60)))
        face = font(None, False, False, False, size)
        canvas.draw.text(((x0 + x1) / 2, (y0 + y1) / 2), label, font=face, fill=(90, 90, 90), anchor="mm")
