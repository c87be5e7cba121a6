"""Pictures laid out at a size, kept across the slides of one deck for the next slide that shows them.

A master's or a layout's logo, or the same photo on several slides, is decoded,
cropped, recoloured and resized once, not once per slide: resizing a large
picture with Lanczos is one of the dearest steps of a slide.
"""

from __future__ import annotations

from collections import OrderedDict
from collections.abc import Callable, Hashable
from typing import TYPE_CHECKING, Any

from lxml import etree

from pptstandin.builtin.ooxml.xml import local

if TYPE_CHECKING:
    from PIL import Image

    from pptstandin.builtin.canvas import Canvas
    from pptstandin.builtin.ooxml.xml import Element

#: Bytes of resized pictures one cache keeps at most (a 4800 x 3600 RGBA picture is about 66 MiB).
DEFAULT_MAX_BYTES = 96 * 1024 * 1024
#: Keys remembered as asked for once; beyond this the memory of them starts afresh.
_MAX_SEEN = 4096
_COLOUR_TAGS = frozenset({"srgbClr", "schemeClr", "sysClr", "prstClr", "scrgbClr", "hslClr"})


def picture_key(canvas: Canvas, blip_fill: Element, part: Any, size: tuple[int, int]) -> Hashable:
    """What decides a laid-out picture's pixels: the image part itself, the blipFill's markup (its
    crop, stretch, tile and colour effects), the colours those effects resolve to under the
    slide's theme and colour map, the target size and the pixel scale (tiles are sized by it)."""
    colours = tuple(
        canvas.theme.colour(item)
        for item in blip_fill.iter()
        if isinstance(item.tag, str) and local(item) in _COLOUR_TAGS
    )
    return (part, etree.tostring(blip_fill), colours, tuple(size), canvas.px_per_emu)


class PictureCache:
    """Laid-out pictures by ``picture_key``, the least recently used dropped beyond ``max_bytes``.

    Valid for as long as the deck's parts and markup are not changed, which the renderer never
    does: a key holds the image part object itself (a strong reference, so no other part can
    come to share its identity) and everything else that decides the pixels, so an entry is
    found only for a picture that would be drawn to the same pixels. A picture is kept once
    its key is asked for the second time, so pictures shown once cost no memory; callers get
    a copy, so nothing they do to it reaches the kept picture.
    """

    def __init__(self, max_bytes: int = DEFAULT_MAX_BYTES) -> None:
        self.max_bytes = max_bytes
        self._entries: OrderedDict[Hashable, Image.Image] = OrderedDict()  # the most recently used last
        self._bytes = 0
        self._seen: set[Hashable] = set()

    @property
    def size_in_bytes(self) -> int:
        return self._bytes

    def get(self, key: Hashable, make: Callable[[], Image.Image | None]) -> Image.Image | None:
        """The picture for ``key``: a copy of the kept one, else ``make()`` (kept when it is asked
        for again and fits); ``make`` may answer None, which is never kept."""
        kept = self._entries.get(key)
        if kept is not None:
            self._entries.move_to_end(key)
            return kept.copy()
        picture = make()
        if picture is None:
            return None
        if key not in self._seen:
            if len(self._seen) >= _MAX_SEEN:
                self._seen.clear()
            self._seen.add(key)
            return picture
        self._keep(key, picture.copy())
        return picture

    def _keep(self, key: Hashable, picture: Image.Image) -> None:
        cost = _bytes_of(picture)
        if cost > self.max_bytes:
            return
        self._entries[key] = picture
        self._bytes += cost
        while self._bytes > self.max_bytes:
            _, dropped = self._entries.popitem(last=False)
            self._bytes -= _bytes_of(dropped)

    def clear(self) -> None:
        self._entries.clear()
        self._seen.clear()
        self._bytes = 0


def _bytes_of(picture: Image.Image) -> int:
    return picture.width * picture.height * 4  # Pillow keeps RGB and RGBA pixels in 4 bytes


__all__ = ["DEFAULT_MAX_BYTES", "PictureCache", "picture_key"]
