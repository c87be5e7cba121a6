"""Time of finding the keyword shapes and cutting them out of a 4800-px slide image.

Usage (from the checkout): python -m bench.bench_find_and_cut [--repeats 9] [--width 4800] [--boxes 6]

Builds a 16:9 deck (a picture, several text boxes of which half hold the keyword,
a rectangle) and a real 4800 x 2700 PNG with content, then times
ToImgApp.get_target_shapes_bbox_ratios and crop_slide_targets (median of the
repeats). python-pptx's Presentation() and Pillow's open/crop/save are wrapped
through the module's globals with timing wrappers, so the table shows how much of
each call is the libraries' and how much is left for the module itself (the
shape walk's python-pptx attribute reads count as the module's share). For
comparison the same work written as plain Python is timed with the same wrappers.
Prints a table; asserts nothing.
"""

import argparse
import io
import statistics
import tempfile
import time
from pathlib import Path

from PIL import Image, ImageDraw
from pptx import Presentation
from pptx.util import Emu, Pt

from zandrel import to_img

from tests.helpers.doubles import crop_box

SLIDE_W, SLIDE_H = 12192000, 6858000


class Clock:
    """Accumulates seconds spent inside wrapped library calls."""

    def __init__(self):
        self.seconds = 0.0
        self.calls = 0

    def timed(self, fn, *args, **kwargs):
        start = time.perf_counter()
        try:
            return fn(*args, **kwargs)
        finally:
            self.seconds += time.perf_counter() - start
            self.calls += 1


class TimedImage:
    """PIL.Image as the module sees it, with open, crop and save timed."""

    def __init__(self, clock):
        self._clock = clock

    def open(self, *args, **kwargs):
        return _TimedOpened(self._clock, self._clock.timed(Image.open, *args, **kwargs))


class _TimedOpened:
    def __init__(self, clock, real):
        self._clock, self._real = clock, real
        self.size = real.size

    def crop(self, *args, **kwargs):
        return _TimedCropped(self._clock, self._clock.timed(self._real.crop, *args, **kwargs))


class _TimedCropped:
    def __init__(self, clock, real):
        self._clock, self._real = clock, real

    def save(self, *args, **kwargs):
        return self._clock.timed(self._real.save, *args, **kwargs)


def build_deck(path, boxes):
    prs = Presentation()
    prs.slide_width, prs.slide_height = Emu(SLIDE_W), Emu(SLIDE_H)
    photo = io.BytesIO()
    Image.radial_gradient("L").resize((640, 640)).convert("RGB").save(photo, "PNG")
    for number in range(1, 4):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        photo.seek(0)
        slide.shapes.add_picture(photo, Emu(300000), Emu(300000), Emu(3000000), Emu(3000000))
        for i in range(boxes):
            col, row = i % 3, i // 3
            box = slide.shapes.add_textbox(
                Emu(3600000 + col * 2800000), Emu(400000 + row * 1600000), Emu(2600000), Emu(1400000)
            )
            box.text_frame.word_wrap = True
            run = box.text_frame.paragraphs[0].add_run()
            tag = "crop_region" if i % 2 == 0 else "note"
            run.text = f"第 {number} 頁 {tag} {i}: " + "lorem ipsum dolor sit amet " * 4
            run.font.size = Pt(18)
        slide.shapes.add_shape(1, Emu(300000), Emu(5000000), Emu(11000000), Emu(1200000))
    prs.save(path)
    return path


def build_png(path, width):
    height = width * 9 // 16
    img = Image.linear_gradient("L").resize((width, height)).convert("RGB")
    draw = ImageDraw.Draw(img)
    for i in range(40):
        x, y = (i * 523) % width, (i * 347) % height
        draw.rectangle((x, y, x + width // 10, y + height // 12), fill=(i * 6 % 256, 120, 255 - i * 6 % 256))
        draw.text((x + 10, y + 10), f"crop_region {i}", fill=(0, 0, 0))
    noise = Image.effect_noise((width // 4, height // 4), 40).convert("RGB")
    img.paste(noise, (width // 2, height // 2))
    img.save(path)
    return path


def python_find(pptx_path, slide_index, keyword):
    """The same walk written as plain Python, for comparison."""
    prs = to_img.Presentation(pptx_path)
    slide = prs.slides[slide_index - 1]
    sw, sh = prs.slide_width, prs.slide_height
    targets = []
    for idx, shape in enumerate(slide.shapes):
        if shape.has_text_frame and shape.text_frame.text and keyword in shape.text_frame.text:
            targets.append((shape.left / sw, shape.top / sh, shape.width / sw, shape.height / sh, idx))
    return targets


def python_cut(full_slide_png, targets, output_dir, padding, start_img_idx, slide_idx):
    img = to_img.Image.open(full_slide_png)
    img_w, img_h = img.size
    out, current = [], start_img_idx
    for target in targets:
        path = str(Path(output_dir) / f"img{current}_slide{slide_idx}.gif")
        current += 1
        box = crop_box(target, img_w, img_h, padding)
        if box is not None:
            img.crop(box).save(path)
            out.append(path)
    return out, current


def measure(fn, repeats):
    """Median total and median library time over the repeats."""
    totals, inside = [], []
    for _ in range(repeats):
        clock = Clock()
        to_img.Presentation = lambda *a, _clock=clock, **k: _clock.timed(Presentation, *a, **k)
        to_img.Image = TimedImage(clock)
        start = time.perf_counter()
        fn()
        totals.append(time.perf_counter() - start)
        inside.append(clock.seconds)
    outside = [t - i for t, i in zip(totals, inside)]
    return statistics.median(totals), statistics.median(inside), statistics.median(outside)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--width", type=int, default=4800)
    parser.add_argument("--boxes", type=int, default=6)
    args = parser.parse_args()

    saved = to_img.Presentation, to_img.Image, to_img.log
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        deck = str(build_deck(tmp / "bench.pptx", args.boxes))
        png = str(build_png(tmp / "temp_full_slide_2.png", args.width))
        out = tmp / "img"
        out.mkdir()
        app = to_img.ToImgApp({})
        quiet = type("Quiet", (), {"info": lambda self, t: None, "error": lambda self, t: None})()
        to_img.log = quiet
        try:
            targets = app.get_target_shapes_bbox_ratios(deck, 2, "crop_region")
            assert targets == python_find(deck, 2, "crop_region")
            rows = [
                ("get_target_shapes_bbox_ratios", "Presentation()",
                 measure(lambda: app.get_target_shapes_bbox_ratios(deck, 2, "crop_region"), args.repeats)),
                ("  same walk, plain Python", "Presentation()",
                 measure(lambda: python_find(deck, 2, "crop_region"), args.repeats)),
                ("crop_slide_targets", "open/crop/save",
                 measure(lambda: to_img.crop_slide_targets(png, targets, str(out), -40, 1, 2, quiet), args.repeats)),
                ("  same cut, plain Python", "open/crop/save",
                 measure(lambda: python_cut(png, targets, str(out), -40, 1, 2), args.repeats)),
            ]
        finally:
            to_img.Presentation, to_img.Image, to_img.log = saved

    print(f"deck: 3 slides 16:9, picture + {args.boxes} text boxes ({len(targets)} with the keyword) + rectangle")
    print(f"slide image: {args.width} x {args.width * 9 // 16} PNG; {args.repeats} repeats, medians in ms")
    print()
    header = f"{'call':<32} {'library part':<16} {'total':>9} {'library':>9} {'outside':>9}"
    print(header)
    print("-" * len(header))
    for name, part, (total, inside, outside) in rows:
        print(f"{name:<32} {part:<16} {total * 1e3:9.2f} {inside * 1e3:9.2f} {outside * 1e3:9.3f}")


if __name__ == "__main__":
    main()
