"""Charts around a centre: pie and doughnut slices, radar spokes and rings."""

import math

from ..paint import Line, paint_polygon, solid, stroke
from .data import attr, categories_of, nice_scale, plot_kind
from .formats import value_text


def draw_pie(canvas, plot, series, area, labels):
    if not series:
        return
    ser = series[0]
    values = [(i, v) for i, v in sorted(ser.values.items()) if v > 0]
    total = sum(v for _, v in values)
    if total <= 0:
        return
    w, h = area[2] - area[0], area[3] - area[1]
    radius = max(1, min(w, h) / 2 * 0.92)
    cx, cy = (area[0] + area[2]) / 2, (area[1] + area[3]) / 2
    angle = -90.0 + float(attr(plot, "firstSliceAng", "0"))
    edge = max(1, round(canvas.px_per_emu * 9525))
    hole = int(attr(plot, "holeSize", "50")) / 100 * radius if plot_kind(plot) == "doughnutChart" else 0.0
    for index, value in values:
        sweep = 360.0 * value / total
        steps = max(2, int(sweep / 3))
        turns = [math.radians(angle + sweep * k / steps) for k in range(steps + 1)]
        outer = [(cx + radius * math.cos(t), cy + radius * math.sin(t)) for t in turns]
        inner = [(cx + hole * math.cos(t), cy + hole * math.sin(t)) for t in reversed(turns)] if hole else [(cx, cy)]
        paint_polygon(canvas, outer + inner, solid(ser.point_colour(canvas, index)))
        if ser.show_value or ser.show_percent:
            middle = math.radians(angle + sweep / 2)
            inner_share = hole / radius if hole else 0.3
            reach = radius * (1.12 if ser.label_position == "outEnd" else (1 + inner_share) / 2)
            shown = [ser.label_text(index)] if ser.show_value else []
            if ser.show_percent:
                code = ser.label_format if ser.label_format and "%" in ser.label_format else "0%"
                shown.append(value_text(value / total, code))
            text = " ".join(shown)
            labels.append((cx + reach * math.cos(middle), cy + reach * math.sin(middle), text, "mm", ser))
        angle += sweep
    # slices are parted by thin lines of the background, as office charts draw them
    angle = -90.0 + float(attr(plot, "firstSliceAng", "0"))
    if len(values) > 1:
        for _, value in values:
            rad = math.radians(angle)
            canvas.draw.line([(cx + hole * math.cos(rad), cy + hole * math.sin(rad)),
                              (cx + radius * math.cos(rad), cy + radius * math.sin(rad))],
                             fill=(255, 255, 255), width=edge)
            angle += 360.0 * value / total


def draw_radar(canvas, plot, series, area, face, size, look):
    """Radar: one spoke per category from the centre, each series a closed line over the spokes."""
    count = max([max(s.values) + 1 for s in series if s.values] + [0])
    if count < 3:
        return
    numbers = [v for s in series for v in s.values.values()] or [0.0]
    low, high, step = nice_scale(min(numbers), max(numbers))
    cx, cy = (area[0] + area[2]) / 2, (area[1] + area[3]) / 2
    radius = max(1.0, min(area[2] - area[0], area[3] - area[1]) / 2 - size * 1.5)

    def point(i, v):
        a = math.radians(-90 + 360 * i / count)
        r = radius * (v - low) / (high - low)
        return cx + r * math.cos(a), cy + r * math.sin(a)

    rule = look.grid or look.axis
    t = low + step
    while rule and t <= high + step * 1e-6:
        ring = [point(i, t) for i in range(count)]
        canvas.draw.line(ring + ring[:1], fill=rule[0], width=rule[1])
        t += step
    categories = categories_of(series)
    for i in range(count):
        if rule:
            canvas.draw.line([(cx, cy), point(i, high)], fill=rule[0], width=rule[1])
        x, y = point(i, high + (high - low) * 0.08)
        canvas.draw.text((x, y), categories.get(i, str(i + 1)), font=face, fill=look.axis_label, anchor="mm")
    filled = attr(plot, "radarStyle", "marker") == "filled"
    for s in series:
        points = [point(i, v) for i, v in sorted(s.values.items())]
        if len(points) < 2:
            continue
        colour = s.fill if filled else s.line_colour
        colour = colour or s.default_colour
        if filled:
            paint_polygon(canvas, points, solid(colour))
        else:
            stroke(canvas, points, Line(colour, max(1, round(s.line_emu * canvas.px_per_emu))), closed=True)
