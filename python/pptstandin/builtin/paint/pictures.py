"""Picture fills painted: the picture stretched over its box less the fill rectangle's insets,
or repeated as tiles."""

from __future__ import annotations

from typing import TYPE_CHECKING

from PIL import Image, ImageOps

if TYPE_CHECKING:
    from pptstandin.builtin.ooxml.fills import PictureFill


def stretched(fill: PictureFill, width: int, height: int) -> Image.Image:
    """An RGBA width x height patch of a picture fill's picture stretched over the box less the
    fill rectangle's insets (negative insets: the picture reaches beyond the box and is cut)."""
    left, top, right, bottom = fill.stretch
    if not any(fill.stretch):
        return fill.image.resize((width, height), Image.Resampling.LANCZOS)
    tw, th = width * (1 - left - right), height * (1 - top - bottom)
    if tw <= 0 or th <= 0:
        return Image.new("RGBA", (width, height))
    ox, oy = left * width, top * height  # where the picture's corner lands in the patch
    kx, ky = fill.image.width / tw, fill.image.height / th  # picture pixels per patch pixel
    # the part of the patch the picture covers, and the part of the picture that lands there
    dx0, dy0 = max(0, round(ox)), max(0, round(oy))
    dx1, dy1 = min(width, round(ox + tw)), min(height, round(oy + th))
    patch = Image.new("RGBA", (width, height))
    if dx1 > dx0 and dy1 > dy0:
        # the pixel edges are rounded, the fill rectangle's are not: keep the source box on the picture
        pw, ph = fill.image.size
        box = (max(0.0, (dx0 - ox) * kx), max(0.0, (dy0 - oy) * ky),
               min(pw, (dx1 - ox) * kx), min(ph, (dy1 - oy) * ky))
        patch.paste(fill.image.resize((dx1 - dx0, dy1 - dy0), Image.Resampling.LANCZOS, box=box), (dx0, dy0))
    return patch


def tiled(fill: PictureFill, width: int, height: int, px_per_emu: float) -> Image.Image:
    """An RGBA width x height patch of a picture fill's picture repeated at its own size (96 dpi
    unless it says otherwise) times the tile's scale, the grid placed by the tile's alignment
    and offset."""
    picture = fill.image
    sx, sy, tx, ty, align, flip = fill.tile  # tiled only when the fill has tiles
    dpi = picture.info.get("dpi") or (96, 96)
    tw = max(1, round(picture.width * 914400 / max(1, dpi[0]) * abs(sx) * px_per_emu))
    th = max(1, round(picture.height * 914400 / max(1, dpi[1]) * abs(sy) * px_per_emu))
    tile = picture.resize((tw, th), Image.Resampling.LANCZOS)
    horizontal = "l" if align in ("tl", "l", "bl") else "r" if align in ("tr", "r", "br") else "ctr"
    vertical = "t" if align in ("tl", "t", "tr") else "b" if align in ("bl", "b", "br") else "ctr"
    x = round(tx * px_per_emu) + {"l": 0, "ctr": (width - tw) // 2, "r": width - tw}[horizontal]
    y = round(ty * px_per_emu) + {"t": 0, "ctr": (height - th) // 2, "b": height - th}[vertical]
    tile, tw, th = _mirrored_block(tile, flip)
    x, y = x % tw - tw, y % th - th  # the grid's first tile starts at or left of / above the patch
    row = Image.new("RGBA", (width - x, th))
    for left in range(0, width - x, tw):
        row.paste(tile, (left, 0))
    patch = Image.new("RGBA", (width, height))
    for top in range(y, height, th):
        patch.paste(row, (x, top))
    return patch


def _mirrored_block(tile: Image.Image, flip: str) -> tuple[Image.Image, int, int]:
    """(block, width, height): the tile, and beside or below it its mirror image when the tiles
    flip ("x", "y", "xy"): every other tile is mirrored, so the block repeats instead."""
    tw, th = tile.size
    across, down = flip in ("x", "xy"), flip in ("y", "xy")
    if not across and not down:
        return tile, tw, th
    block = Image.new("RGBA", (tw * (2 if across else 1), th * (2 if down else 1)))
    block.paste(tile, (0, 0))
    if across:
        block.paste(ImageOps.mirror(tile), (tw, 0))
    if down:
        block.paste(ImageOps.flip(tile), (0, th))
    if across and down:
        block.paste(ImageOps.flip(ImageOps.mirror(tile)), (tw, th))
    return block, block.width, block.height


__all__ = ["stretched", "tiled"]
