"""Cuts stay on the slide, through the whole run: a marker off the slide, at
an edge, thinner than the padding, a slide 10 px wide and a padding of
±100000 each give a cut within the slide image or that region's error line,
never a black area the slide does not have. And a cut is never written
through a link planted at its name while the run goes on."""
from __future__ import annotations

import os
import re
from pathlib import Path

import pytest
from click.testing import CliRunner
from PIL import Image

from hollex import fileIO
from zandrel.cli import cli

from tests.helpers.decks import Box, DeckLayout, build_deck
from tests.helpers.doubles import crop_box, err_lines, run_zandrel

SLIDE_W, SLIDE_H = 12192000, 6858000  # 16:9, EMU
KW = "crop_region"


def marker(left, top, width, height, scale_width):
    """A marker rectangle placed in pixels of a slide drawn `scale_width` wide."""
    emu = SLIDE_W / scale_width
    return Box("rect", round(left * emu), round(top * emu), round(width * emu), round(height * emu),
               text=KW, color=(30, 180, 60))


def edges(w, h):
    return [
        (-3 * w, 40, 100, 50),         # wholly left of the slide
        (w + 50, 40, 100, 50),         # wholly right of it
        (-20, 60, 120, 60),            # across the left edge
        (w - 60, 60, 120, 60),         # across the right edge
        (200, -20, 80, 100),           # across the top edge
        (300, h - 24, 80, 24),         # 24 px tall at the bottom edge: thinner than the padding
        (100, h + 100, 50, 50),        # wholly below the slide
    ]


CASES = [
    ("edges", 480, -40, edges(480, 270)),
    ("10 px wide", 10, -40, [(2, 1, 4, 2), (-8, 1, 4, 2)]),
    ("padding 100000", 480, 100000, [(100, 100, 50, 50), (-900, 0, 50, 50)]),
    ("padding -100000", 480, -100000, [(100, 100, 50, 50), (-900, 0, 50, 50)]),
]


def has_black_band(image):
    """Whether a whole row or column of the image is pure black."""
    rgb = image.convert("RGB")
    w, h = rgb.size
    pixels = rgb.load()
    rows = any(all(pixels[x, y] == (0, 0, 0) for x in range(w)) for y in range(h))
    columns = any(all(pixels[x, y] == (0, 0, 0) for y in range(h)) for x in range(w))
    return rows or columns


@pytest.mark.parametrize("scale_width, padding, markers", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_every_marker_gives_a_cut_on_the_slide_or_its_region_error(tmp_path, scale_width, padding, markers):
    boxes = [marker(*m, scale_width) for m in markers]
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=[boxes]))
    (tmp_path / "config.yaml").write_text(f"config:\n  scale_width: {scale_width}\n  padding: {padding}\n",
                                          encoding="utf-8")
    proc = run_zandrel(tmp_path, "to-img", "-c", "config.yaml")
    assert "decompression bomb" not in proc.stderr

    width, height = scale_width, round(scale_width * SLIDE_H / SLIDE_W)
    errors = [line for line in err_lines(proc) if line.startswith("❌ 裁切第 1 頁區域")]
    expected_errors = []
    for region, box in enumerate(boxes, 1):
        target = (box.left / SLIDE_W, box.top / SLIDE_H, box.width / SLIDE_W, box.height / SLIDE_H, 0)
        expected = crop_box(target, width, height, padding)
        cut = tmp_path / "img" / f"img{region}_slide1.gif"
        if expected is None:
            expected_errors.append(region)
            assert not cut.exists()
            continue
        x1, y1, x2, y2 = expected
        assert 0 <= x1 < x2 <= width and 0 <= y1 < y2 <= height
        with Image.open(cut) as image:
            assert image.size == (x2 - x1, y2 - y1), f"region {region}"
            assert not has_black_band(image), f"region {region}"
    assert [int(re.match(r"❌ 裁切第 1 頁區域 (\d+) ", line)[1]) for line in errors] == expected_errors
    assert all(re.search(rf"時發生錯誤: region \(.*\) has no area on the {width}x{height} slide image", line)
               for line in errors)
    done = f"✅ Done: ToImg executed successfully. Processed {len(boxes)} target images."
    assert proc.stdout.splitlines()[-1] == done
    # a region that cannot be cut is a cut not written: the run says so last, with status 1
    if expected_errors:
        assert proc.returncode == 1, proc.stderr
        assert err_lines(proc)[-1] == (f"Error: {len(expected_errors)} of {len(boxes)} cuts could not be written "
                                       f"(see the ❌ lines above)")
    else:
        assert proc.returncode == 0, proc.stderr


@pytest.mark.skipif(os.name == "nt", reason="symbolic links need privileges on Windows")
def test_a_link_planted_at_a_cut_name_during_the_run_is_replaced_not_written_through(tmp_path, monkeypatch):
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=[[marker(40, 40, 100, 60, 480)],
                                                          [marker(40, 40, 100, 60, 480)]]))
    (tmp_path / "config.yaml").write_text("config:\n  scale_width: 480\n", encoding="utf-8")
    outside = tmp_path / "outside.txt"
    outside.write_text("the user's own file", encoding="utf-8")
    missing = tmp_path / "made_through_a_link.gif"
    real_setup = fileIO.setup_output_dir

    def setup_then_plant(output_dir, logger=None):
        """The output folder is checked and made; then links appear at two cut names."""
        path = real_setup(output_dir, logger=logger)
        os.symlink(outside, Path(output_dir) / "img1_slide1.gif")
        os.symlink(missing, Path(output_dir) / "img2_slide2.gif")
        return path

    monkeypatch.setattr(fileIO, "setup_output_dir", setup_then_plant)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    result = CliRunner().invoke(cli, ["to-img", "-c", "config.yaml"])

    assert result.exit_code == 0, result.output
    assert outside.read_text(encoding="utf-8") == "the user's own file"
    assert not missing.exists()
    for name in ("img1_slide1.gif", "img2_slide2.gif"):
        cut = tmp_path / "img" / name
        assert not cut.is_symlink()
        with Image.open(cut) as image:
            assert image.format == "GIF"
    assert sorted(p.name for p in (tmp_path / "img").iterdir()) == ["img1_slide1.gif", "img2_slide2.gif"]
