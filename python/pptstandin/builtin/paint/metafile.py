"""Windows metafiles (EMF, WMF) as pictures, drawn by the metafile-render library.

Pillow reads a metafile's header only, so pictures and OLE previews stored as
EMF or WMF are drawn here at about the size they take on the slide. A dual EMF
whose EMF+ part the library refuses is drawn again from its plain EMF records
(every dual EMF carries both). What the library draws only in part, or not at
all, is tallied on the canvas.
"""

from __future__ import annotations

import io
import struct
from collections.abc import Callable, Iterator, Sequence
from functools import lru_cache
from typing import TYPE_CHECKING, Any

from PIL import Image

from pptstandin.builtin.ooxml.pictures import source_cropped
from pptstandin.builtin.ooxml.xml import child, r_id
from pptstandin.leftout import Cause

if TYPE_CHECKING:
    from pptstandin.builtin.canvas import Canvas, Scope
    from pptstandin.builtin.ooxml.xml import Element


@lru_cache(maxsize=1)
def _library() -> tuple[Callable[..., Any] | None, type[Exception]]:
    """metafile-render's drawing function and its error; (None, Exception) where no wheel
    installs here (metafiles are then left out, and said so). Loaded at the first metafile:
    importing the library takes about a tenth of a second that a deck without one need not spend."""
    try:
        from metafile_render import MetafileError, render_metafile
    except ImportError:
        return None, Exception
    return render_metafile, MetafileError

_EMF_SIGNATURE = b" EMF"
_WMF_PLACEABLE = b"\xd7\xcd\xc6\x9a"
_EMR_COMMENT = 70
_EMF_PLUS = 0x2B464D45
_EMR_SELECTOBJECT, _STOCK, _WHITE_PEN, _NULL_PEN = 37, 0x80000000, 6, 8
_META_SETMAPMODE, _MM_ANISOTROPIC = 0x0103, 8
_META_SETWINDOWORG, _META_SETWINDOWEXT = 0x020B, 0x020C
_META_SETVIEWPORTORG, _META_SETVIEWPORTEXT = 0x020D, 0x020E
# The longest side, in pixels, a metafile is drawn at.
MAX_SIDE = 1600


def is_metafile(data: bytes | None) -> bool:
    if not data or len(data) < 44:
        return False
    if data[40:44] == _EMF_SIGNATURE or data[:4] == _WMF_PLACEABLE:
        return True
    return data[:2] in (b"\x01\x00", b"\x02\x00") and data[2:4] == b"\x09\x00"


def _inches(data: bytes) -> tuple[float, float] | None:
    """(width, height) in inches the metafile's header gives, or None."""
    if data[40:44] == _EMF_SIGNATURE:
        left, top, right, bottom = struct.unpack_from("<4i", data, 24)  # rclFrame, 0.01 mm
        return (right - left) / 2540, (bottom - top) / 2540
    if data[:4] == _WMF_PLACEABLE:
        left, top, right, bottom, unit = struct.unpack_from("<4hH", data, 6)
        if unit:
            return abs(right - left) / unit, abs(bottom - top) / unit
    return None


def _emf_records(data: bytes) -> Iterator[tuple[int, bytes]]:
    """(kind, bytes) of an EMF's records, as far as they are well formed."""
    offset = 0
    while offset + 8 <= len(data):
        kind, size = struct.unpack_from("<II", data, offset)
        if size < 8 or size % 4 or offset + size > len(data):
            return
        yield kind, data[offset : offset + size]
        offset += size


def _joined(records: Sequence[bytes]) -> bytes:
    """An EMF of records whose first is its header, its counts set to what it holds."""
    header = bytearray(records[0])
    body = b"".join(records)
    struct.pack_into("<II", header, 48, len(body), len(records))  # nBytes, nRecords
    return bytes(header) + body[len(header):]


def without_emf_plus(data: bytes) -> bytes:
    """An EMF's bytes without its EMF+ comment records: the plain EMF drawing alone."""
    records = [record for kind, record in _emf_records(data)
               if not (kind == _EMR_COMMENT and len(record) >= 16
                       and struct.unpack_from("<I", record, 12)[0] == _EMF_PLUS)]
    return _joined(records) if records else data


@lru_cache(maxsize=1)
def _stock_pens_shifted() -> bool:
    """Whether the library takes stock object 8 (the null pen) for a black pen and 9 for the
    null pen, one past the numbers metafiles use (6 white, 7 black, 8 null pen)."""
    try:
        from metafile_render.gdi.playback import _stock_object

        return not getattr(_stock_object(_NULL_PEN), "null", False) and bool(
            getattr(_stock_object(_NULL_PEN + 1), "null", False))
    except Exception:  # another version of the library: its own numbering is taken as right
        return False


def stock_pens_renumbered(data: bytes) -> bytes:
    """An EMF whose selections of the stock pens (white, black, null) name them as the library
    numbers them, when it numbers them one off; so a shape drawn with the null pen (chart bars
    from spreadsheet previews) gets no black outline. Other data comes back as it is."""
    if data[40:44] != _EMF_SIGNATURE or not _stock_pens_shifted():
        return data
    records, changed = [], False
    for kind, record in _emf_records(data):
        if kind == _EMR_SELECTOBJECT and len(record) == 12:
            handle = struct.unpack_from("<I", record, 8)[0]
            if _STOCK | _WHITE_PEN <= handle <= _STOCK | _NULL_PEN:
                record = record[:8] + struct.pack("<I", handle + 1)
                changed = True
        records.append(record)
    return _joined(records) if changed else data


def _wmf_record(function: int, *params: int) -> bytes:
    return struct.pack("<IH", 3 + len(params), function) + struct.pack(f"<{len(params)}h", *params)


def framed_wmf(data: bytes) -> bytes:
    """A placeable WMF played as a picture is: in the anisotropic mapping mode, its window and
    viewport both its bounding box, before its own records run. So a file that sets its own
    window (an origin away from 0, a y axis running up) lands inside its box; left in the
    library's default text mode such a file draws off its box. Other data comes back as it is."""
    if data[:4] != _WMF_PLACEABLE or len(data) < 40:
        return data
    left, top, right, bottom = struct.unpack_from("<4h", data, 6)
    width, height = right - left, bottom - top
    if not width or not height or not (-32768 <= width <= 32767 and -32768 <= height <= 32767):
        return data
    frame = (_wmf_record(_META_SETMAPMODE, _MM_ANISOTROPIC)
             + _wmf_record(_META_SETWINDOWORG, top, left) + _wmf_record(_META_SETWINDOWEXT, height, width)
             + _wmf_record(_META_SETVIEWPORTORG, top, left) + _wmf_record(_META_SETVIEWPORTEXT, height, width))
    header = bytearray(data[22:40])
    struct.pack_into("<I", header, 6, struct.unpack_from("<I", header, 6)[0] + len(frame) // 2)  # mtSize, words
    return data[:22] + bytes(header) + frame + data[40:]


@lru_cache(maxsize=16)
def _drawn(data: bytes, width: int, height: int) -> tuple[Image.Image | None, bool, str | None]:
    """(RGBA image or None, partial, reason) of a metafile drawn for a place of width x height px."""
    inches = _inches(data)
    # Drawn twice as fine as its place (hairlines stay hairlines once scaled down), but at most
    # MAX_SIDE pixels on its longer side: drawing a metafile costs by its pixels, and a larger
    # picture is scaled up to its place.
    scale = min(2.0, MAX_SIDE / max(width, height))
    width, height = max(1, round(width * scale)), max(1, round(height * scale))
    options: dict[str, Any] = {"output_format": "png"}
    if inches and inches[0] > 0 and inches[1] > 0:
        options["dpi"] = max(1, min(1200, round(max(width / inches[0], height / inches[1]))))
    else:
        options["size_hint"] = (width, height)
    data = stock_pens_renumbered(framed_wmf(data))
    render_metafile, MetafileError = _library()
    try:
        result = render_metafile(data, **options)
    except MetafileError as exc:
        if data[40:44] != _EMF_SIGNATURE:
            return None, False, str(exc)
        try:
            result = render_metafile(without_emf_plus(data), **options)
        except MetafileError as again:
            return None, False, str(again)
    with Image.open(io.BytesIO(result.data)) as drawn:
        return drawn.convert("RGBA"), bool(result.partial), None


def picture_from_bytes(canvas: Canvas, data: bytes, size: tuple[float, float]) -> Image.Image | None:
    """An RGBA picture of image bytes in a format Pillow reads, or of an EMF or WMF drawn for a
    place of ``size`` pixels; None when neither (tallied when it is a metafile)."""
    try:
        with Image.open(io.BytesIO(data)) as source:
            source.load()
            return source.convert("RGBA")
    except Exception:  # EMF/WMF (Pillow reads their header only), damaged or unknown data
        pass
    return _metafile(canvas, data, size)


def metafile_picture(
    canvas: Canvas, scope: Scope | None, blip_fill: Element | None, size: tuple[float, float]
) -> Image.Image | None:
    """The blipFill's picture when it is an EMF or WMF, drawn for a place of ``size`` pixels, its
    source rectangle applied; None (tallied) when it cannot be drawn or is no metafile."""
    blip = child(blip_fill, "blip")
    data = scope.related_blob(r_id(blip)) if scope is not None and blip is not None else None
    picture = _metafile(canvas, data, size)
    if picture is None:
        return None
    return source_cropped(picture, blip_fill)


def _metafile(canvas: Canvas, data: bytes | None, size: tuple[float, float]) -> Image.Image | None:
    """An EMF or WMF drawn for ``size`` pixels; None when the data is none, or cannot be drawn (tallied)."""
    if not is_metafile(data):
        return None
    if _library()[0] is None:
        canvas.leave_out("picture", "left out (EMF/WMF: metafile-render is not installed)")
        return None
    width, height = (max(1, round(v)) for v in size)
    try:
        picture, partial, reason = _drawn(bytes(data), width, height)
    except Exception as exc:  # a damaged file must cost this picture only
        picture, partial, reason = None, False, type(exc).__name__
    if picture is None:
        canvas.leave_out("picture", "left out (EMF/WMF it cannot read)", reason)
        return None
    if partial:
        # (LibreOffice's whole slide is not nearer PowerPoint's for the records it draws more of)
        canvas.leave_out("picture", "drawn in part (EMF/WMF records it cannot draw)", cause=Cause.SIMPLIFIED)
    return picture
