"""Pattern fills painted: the preset's 8 x 8 cell of foreground and background repeated.

One bit covers one pixel at 96 dpi, so a pattern grows with the slide's resolution; where a
bit is smaller than a pixel the pattern is drawn at its own size and scaled down, so that it
shows as its foreground and background mixed in its own proportion.
"""

from __future__ import annotations

import math

from PIL import Image

from pptstandin.builtin.ooxml.patterns import pattern_rows, share

EMU_PER_BIT = 9525  # one pixel at 96 dpi


def pattern_mask(name: str, width: int, height: int, px_per_emu: float) -> Image.Image:
    """An L image (width x height): 255 where the pattern shows its foreground, 0 its background,
    in between where a bit is smaller than a pixel. Unknown names draw as half and half."""
    rows = pattern_rows(name)
    cell = Image.frombytes("1", (8, 8), bytes(rows)).convert("L")
    bit = EMU_PER_BIT * px_per_emu  # pixels per bit
    if bit >= 1:
        size = 8 * max(1, round(bit))
        return _repeated(cell.resize((size, size), Image.Resampling.NEAREST), width, height)
    if bit < 1 / 16:  # far finer than the pixels: the mix alone
        return Image.new("L", (width, height), round(255 * share(name)))
    # finer than the pixels: drawn at one pixel per bit (a whole number of cells), then reduced
    fine = _repeated(cell, max(8, math.ceil(width / bit)), max(8, math.ceil(height / bit)))
    return fine.resize((width, height), Image.Resampling.BOX)


def _repeated(tile: Image.Image, width: int, height: int) -> Image.Image:
    row = Image.new("L", (width, tile.height))
    for left in range(0, width, tile.width):
        row.paste(tile, (left, 0))
    patch = Image.new("L", (width, height))
    for top in range(0, height, tile.height):
        patch.paste(row, (0, top))
    return patch
