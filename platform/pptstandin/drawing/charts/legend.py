"""The chart's legend: swatches and series (or category) names at its position."""

from .data import attr, truthy


def draw_legend(canvas, legend, entries, area, face, size, look):
    """Draw the legend at its position and shrink ``area`` (in place) by the room it takes,
    unless it lies over the plot."""
    if not entries:
        return
    overlay = truthy(legend, "overlay", False)
    room = list(area)
    position = attr(legend, "legendPos", "r")
    swatch = round(size * 0.7)
    gap = round(size * 0.5)
    widths = [canvas.draw.textlength(text, font=face) + swatch + gap for text, _ in entries]
    if position in ("r", "l", "tr"):
        column = max(widths) + gap
        total = len(entries) * size * 1.4
        x = area[2] - column if position != "l" else area[0]
        y = (area[1] + area[3] - total) / 2
        for (text, colour), _ in zip(entries, widths):
            canvas.draw.rectangle((x, y + size * 0.2, x + swatch, y + size * 0.2 + swatch), fill=colour)
            canvas.draw.text((x + swatch + gap / 2, y), text, font=face, fill=look.label)
            y += size * 1.4
        if position == "l":
            room[0] += column + gap
        else:
            room[2] -= column + gap
    else:
        total = sum(widths) + gap * (len(entries) - 1)
        x = (area[0] + area[2] - total) / 2
        y = area[3] - size * 1.3 if position == "b" else area[1]
        for (text, colour), width in zip(entries, widths):
            canvas.draw.rectangle((x, y + size * 0.2, x + swatch, y + size * 0.2 + swatch), fill=colour)
            canvas.draw.text((x + swatch + gap / 2, y), text, font=face, fill=look.label)
            x += width + gap
        if position == "b":
            room[3] -= round(size * 1.6)
        else:
            room[1] += round(size * 1.6)
    if not overlay:
        area[:] = room
