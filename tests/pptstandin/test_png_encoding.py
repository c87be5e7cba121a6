"""Slide images are written as PNG that reads back to the very pixels drawn, whatever the image."""

import io

import pytest
from PIL import Image, ImageDraw

from pptstandin.png_encoding import BAND_ROWS, encode_png


def slide_like(width, height):
    """Flat colour, a photo-like patch, text and a diagonal line: rows alike, rows unlike."""
    image = Image.new("RGB", (width, height), (250, 248, 240))
    photo = Image.effect_mandelbrot((max(1, width // 2), max(1, height // 2)), (-2, -1, 1, 1), 40)
    image.paste(photo.convert("RGB"), (width // 4, height // 4))
    draw = ImageDraw.Draw(image)
    draw.text((2, 2), "Findings of the quarter", fill=(20, 40, 200))
    draw.line((0, height - 1, width - 1, 0), fill=(200, 30, 30), width=3)
    return image


def noise(mode, size):
    return Image.frombytes(mode, size, bytes((i * 7919 + i // 13) % 256 for i in range(size[0] * size[1] * len(mode))))


IMAGES = {
    # across band edges, with a last band shorter than the others
    "slide over three bands": lambda: slide_like(321, 2 * BAND_ROWS + 17),
    "noise": lambda: noise("RGB", (97, 61)),
    "one pixel": lambda: Image.new("RGB", (1, 1), (1, 2, 3)),
    "one column": lambda: noise("RGB", (1, BAND_ROWS + 3)),
    "one row": lambda: noise("RGB", (500, 1)),
    # other modes go through Pillow's own writer and keep their mode
    "with alpha": lambda: noise("RGBA", (40, 30)),
    "grey": lambda: noise("L", (40, 30)),
}


@pytest.mark.parametrize("make", IMAGES.values(), ids=IMAGES.keys())
@pytest.mark.parametrize("level", [0, 1, 9])
def test_png_reads_back_to_the_same_pixels(make, level):
    image = make()
    read = Image.open(io.BytesIO(encode_png(image, level)))
    read.load()
    assert (read.mode, read.size) == (image.mode, image.size)
    assert read.tobytes() == image.tobytes()


def test_a_slide_compresses_about_as_well_as_with_pillows_writer():
    image = slide_like(1200, 900)
    ours = len(encode_png(image, 1))
    stream = io.BytesIO()
    image.save(stream, format="PNG", compress_level=1)
    assert ours < 1.3 * len(stream.getvalue())
