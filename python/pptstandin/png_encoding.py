"""Slide images as PNG, encoded for speed.

A slide image is written once, read back at most once and deleted, so the
time to encode it matters more than its size. Pillow's PNG writer tries four
row filters on every row that differs from the one above and keeps the best;
on a slide (large areas of one colour, text, a few pictures) the "up" filter
alone (each byte minus the byte above it) compresses about as well, and
computing it for a band of rows is two crops and one subtraction in Pillow.
The pixels read back are the same: PNG's filters are lossless.
"""

from __future__ import annotations

import io
import struct
import zlib

from PIL import Image, ImageChops

#: zlib level of the slide PNGs: they are read back once and deleted, so speed beats size.
PNG_COMPRESS_LEVEL = 1
_SIGNATURE = b"\x89PNG\r\n\x1a\n"
_UP = b"\x02"
#: Rows encoded together: enough for few calls, few enough that a band's copies stay small.
BAND_ROWS = 256


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(image: Image.Image, compress_level: int) -> bytes:
    """``image`` as PNG bytes at zlib level ``compress_level``: an RGB image with the "up" filter
    on every row, any other mode as Pillow writes it."""
    if image.mode != "RGB":
        return _pillow_png(image, compress_level)
    width, height = image.size
    stride = 3 * width
    compressor = zlib.compressobj(compress_level)
    idat = []
    for top in range(0, height, BAND_ROWS):
        bottom = min(height, top + BAND_ROWS)
        # The band and the rows above it (the first row's "above" lies outside the image: black, 0).
        rows = image.crop((0, top, width, bottom))
        above = image.crop((0, top - 1, width, bottom - 1))
        data = memoryview(ImageChops.subtract_modulo(rows, above).tobytes())
        for start in range(0, len(data), stride):
            idat.append(compressor.compress(_UP))
            idat.append(compressor.compress(data[start:start + stride]))
    idat.append(compressor.flush())
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8 bits, RGB, deflate, filtered, not interlaced
    return b"".join(
        [_SIGNATURE, _chunk(b"IHDR", header), _chunk(b"IDAT", b"".join(idat)), _chunk(b"IEND", b"")]
    )


def _pillow_png(image: Image.Image, compress_level: int) -> bytes:
    stream = io.BytesIO()
    image.save(stream, format="PNG", compress_level=compress_level)
    return stream.getvalue()


__all__ = ["BAND_ROWS", "encode_png"]
