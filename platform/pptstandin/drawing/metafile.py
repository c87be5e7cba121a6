"""Windows metafiles (EMF, WMF) as pictures, drawn by the metafile-render library.

Pillow reads a metafile's header only, so pictures and OLE previews stored as
EMF or WMF are drawn here at about the size they take on the slide. A dual EMF
whose EMF+ part the library refuses is drawn again from its plain EMF records
(every dual EMF carries both). What the library draws only in part, or not at
all, is tallied on the canvas.
"""

import io
import struct
from functools import lru_cache

from PIL import Image

from .base import child, r_id, source_cropped

try:
    from metafile_render import MetafileError, render_metafile
except ImportError:  # no wheel for this platform: metafiles are left out, and said so
    MetafileError = Exception
    render_metafile = None

_EMF_SIGNATURE = b" EMF"
_WMF_PLACEABLE = b"\xd7\xcd\xc6\x9a"
_EMR_COMMENT = 70
_EMF_PLUS = 0x2B464D45
# The longest side, in pixels, a metafile is drawn at.
MAX_SIDE = 1600


def is_metafile(data):
    if not data or len(data) < 44:
        return False
    if data[40:44] == _EMF_SIGNATURE or data[:4] == _WMF_PLACEABLE:
        return True
    return data[:2] in (b"\x01\x00", b"\x02\x00") and data[2:4] == b"\x09\x00"


def _inches(data):
    """(width, height) in inches the metafile's header gives, or None."""
    if data[40:44] == _EMF_SIGNATURE:
        left, top, right, bottom = struct.unpack_from("<4i", data, 24)  # rclFrame, 0.01 mm
        return (right - left) / 2540, (bottom - top) / 2540
    if data[:4] == _WMF_PLACEABLE:
        left, top, right, bottom, unit = struct.unpack_from("<4hH", data, 6)
        if unit:
            return abs(right - left) / unit, abs(bottom - top) / unit
    return None


def without_emf_plus(data):
    """An EMF's bytes without its EMF+ comment records: the plain EMF drawing alone."""
    records, offset = [], 0
    while offset + 8 <= len(data):
        kind, size = struct.unpack_from("<II", data, offset)
        if size < 8 or size % 4 or offset + size > len(data):
            break
        record = data[offset : offset + size]
        if not (kind == _EMR_COMMENT and size >= 16 and struct.unpack_from("<I", record, 12)[0] == _EMF_PLUS):
            records.append(record)
        offset += size
    if not records:
        return data
    header = bytearray(records[0])
    body = b"".join(records)
    struct.pack_into("<II", header, 48, len(body), len(records))  # nBytes, nRecords
    return bytes(header) + body[len(header):]


@lru_cache(maxsize=16)
def _drawn(data, width, height):
    """(RGBA image or None, partial, reason) of a metafile drawn for a place of width x height px."""
    inches = _inches(data)
    # Drawn twice as fine as its place (hairlines stay hairlines once scaled down), but at most
    # MAX_SIDE pixels on its longer side: drawing a metafile costs by its pixels, and a larger
    # picture is scaled up to its place.
    scale = min(2.0, MAX_SIDE / max(width, height))
    width, height = max(1, round(width * scale)), max(1, round(height * scale))
    options = {"output_format": "png"}
    if inches and inches[0] > 0 and inches[1] > 0:
        options["dpi"] = max(1, min(1200, round(max(width / inches[0], height / inches[1]))))
    else:
        options["size_hint"] = (width, height)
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


def picture_from_bytes(canvas, data, size):
    """An RGBA picture of image bytes in a format Pillow reads, or of an EMF or WMF drawn for a
    place of ``size`` pixels; None when neither (tallied when it is a metafile)."""
    try:
        with Image.open(io.BytesIO(data)) as source:
            source.load()
            return source.convert("RGBA")
    except Exception:  # EMF/WMF (Pillow reads their header only), damaged or unknown data
        pass
    return _metafile(canvas, data, size)


def metafile_picture(canvas, scope, blip_fill, size):
    """The blipFill's picture when it is an EMF or WMF, drawn for a place of ``size`` pixels, its
    source rectangle applied; None (tallied) when it cannot be drawn or is no metafile."""
    blip = child(blip_fill, "blip")
    data = scope.related_blob(r_id(blip)) if scope is not None and blip is not None else None
    picture = _metafile(canvas, data, size)
    if picture is None:
        return None
    return source_cropped(picture, blip_fill)


def _metafile(canvas, data, size):
    """An EMF or WMF drawn for ``size`` pixels; None when the data is none, or cannot be drawn (tallied)."""
    if not is_metafile(data):
        return None
    if render_metafile is None:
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
        canvas.leave_out("picture", "drawn in part (EMF/WMF records it cannot draw)")
    return picture
