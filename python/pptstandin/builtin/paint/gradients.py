"""Gradient fills as images: the ramp of positions (0 at the first stop, 255 at the last) over a
box, and the colours and opacities of the stops laid along it.

Linear gradients run along their angle across the box (a "scaled" one along the angle it
makes in the box stretched to a square). Path gradients ("circle", "rect",
"shape") run outwards from their focus, the centre of the fill-to rectangle (insets of the
box, in thousandths of a percent), to the box's farthest corner: the first stop sits at the
focus, the last at the rim.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from functools import lru_cache
from typing import TYPE_CHECKING

from PIL import Image, ImageChops

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.fills import GradientFill

# Size of the ramps that path gradients are sampled from (their centre is at half of it).
_SIDE = 512


@lru_cache(maxsize=None)
def _path_ramp(kind: str) -> Image.Image:
    """A _SIDE x _SIDE ramp: 0 in the centre, 255 at half the side's distance from it (round for
    "circle", square for "rect")."""
    half = _SIDE // 2
    if kind == "circle":
        # Pillow's radial ramp reaches 255 at its corners, half the side times sqrt 2 away
        round_ramp = Image.radial_gradient("L").point(lambda v: min(255, round(v * math.sqrt(2))))
        return round_ramp.resize((_SIDE, _SIDE), Image.Resampling.BILINEAR)
    across = Image.linear_gradient("L").resize((_SIDE, _SIDE), Image.Resampling.BILINEAR)
    across = across.point(lambda v: min(255, round(abs(v * _SIDE / 255 - half) * 255 / half)))
    return ImageChops.lighter(across, across.rotate(90))


def _path_positions(fill: GradientFill, width: int, height: int) -> Image.Image:
    left, top, right, bottom = fill.focus
    fx = (left + 1 - right) / 2 * width
    fy = (top + 1 - bottom) / 2 * height
    kind = "circle" if fill.path == "circle" else "rect"
    if kind == "circle":
        # an ellipse of the box's proportions through the corner farthest from the focus
        reach = max(math.hypot(cx - fx / width, cy - fy / height) for cx in (0, 1) for cy in (0, 1))
        rx, ry = max(reach * width, 1e-6), max(reach * height, 1e-6)
    else:
        rx, ry = max(fx, width - fx, 1e-6), max(fy, height - fy, 1e-6)
    half = _SIDE / 2
    a, e = half / rx, half / ry
    return _path_ramp(kind).transform(
        (width, height), Image.Transform.AFFINE, (a, 0, half - (fx - 0.5) * a, 0, e, half - (fy - 0.5) * e),
        resample=Image.Resampling.BILINEAR, fillcolor=255,
    )


# The strip linear ramps are sampled from: level at 0 and 255 for _PAD pixels either side of a
# ramp _RAMP pixels long, two rows high so that sampling between rows finds the same values.
_RAMP, _PAD = 1024, 4


@lru_cache(maxsize=None)
def _ramp_strip() -> Image.Image:
    row = bytes([0] * _PAD + [round(i * 255 / (_RAMP - 1)) for i in range(_RAMP)] + [255] * _PAD)
    return Image.frombytes("L", (len(row), 2), row * 2)


def _linear_positions(fill: GradientFill, width: int, height: int) -> Image.Image:
    # the ramp runs across the box's extent along the angle (clockwise from pointing right), and
    # is level beyond it: one affine sampling of the strip, whatever the angle
    angle = math.radians(fill.angle)
    cos, sin = math.cos(angle), math.sin(angle)
    if fill.scaled:
        # the angle is taken in a unit square stretched over the box: at 45 degrees the colours
        # run from corner to corner whatever the box's proportions
        cos, sin = cos / max(width, 1), sin / max(height, 1)
    span = max(1.0, abs(width * cos) + abs(height * sin))
    a, b = _RAMP * cos / span, _RAMP * sin / span
    c = _PAD + _RAMP / 2 - a * width / 2 - b * height / 2
    # level along one side: sample one row (or column) and repeat it
    if abs(b) < 1e-9:
        size = (width, 1)
    elif abs(a) < 1e-9:
        size = (1, height)
    else:
        size = (width, height)
    ramp = _ramp_strip().transform(size, Image.Transform.AFFINE, (a, b, c, 0, 0, 1), resample=Image.Resampling.BILINEAR)
    return ramp if size == (width, height) else ramp.resize((width, height), Image.Resampling.NEAREST)


def positions(fill: GradientFill, width: int, height: int) -> Image.Image:
    """An L image (width x height): each pixel's position along the gradient, 0..255."""
    if fill.radial:
        return _path_positions(fill, width, height)
    return _linear_positions(fill, width, height)


def _at(stops: Sequence[float], values: Sequence[tuple[int, ...]], position: float) -> tuple[int, ...]:
    """The value (a tuple) at ``position`` between stops at ``stops`` holding ``values``."""
    if position <= stops[0]:
        return values[0]
    for p0, p1, v0, v1 in zip(stops, stops[1:], values, values[1:]):
        if p0 <= position <= p1:
            t = (position - p0) / (p1 - p0) if p1 > p0 else 0.0
            return tuple(round(a + (b - a) * t) for a, b in zip(v0, v1))
    return values[-1]


def gradient_image(fill: GradientFill, width: int, height: int, ramp: Image.Image | None = None) -> Image.Image:
    """An RGB image of the gradient over a width x height box."""
    ramp = positions(fill, width, height) if ramp is None else ramp
    places = [stop.position for stop in fill.stops]
    colours = [stop.rgb for stop in fill.stops]
    table = [_at(places, colours, value / 255) for value in range(256)]
    return Image.merge("RGB", [ramp.point([rgb[band] for rgb in table]) for band in range(3)])


def gradient_opacity(
    fill: GradientFill, width: int, height: int, ramp: Image.Image | None = None
) -> Image.Image | None:
    """An L image of the gradient's opacity (its stops' alpha), or None when it is opaque."""
    if all(stop.alpha >= 1.0 for stop in fill.stops):
        return None
    ramp = positions(fill, width, height) if ramp is None else ramp
    places = [stop.position for stop in fill.stops]
    opacities = [(round(stop.alpha * 255),) for stop in fill.stops]
    table = [_at(places, opacities, value / 255)[0] for value in range(256)]
    return ramp.point(table)
