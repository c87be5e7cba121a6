"""The clean-up after a run removes the temporary slide images that run wrote,
and no file of the user's that only looks like one."""
from __future__ import annotations

import pytest
from click.testing import CliRunner

from hollex import fileIO
from zandrel.cli import cli

from tests.helpers.decks import Box, DeckLayout, build_deck


def temp_images(folder):
    return sorted(p.name for p in folder.glob("temp_full_slide_*.png"))


@pytest.fixture
def three_marked_slides(tmp_path, monkeypatch):
    marker = Box("text", 400000, 400000, 2000000, 1000000, "crop_region")
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=[[marker]] * 3))
    (tmp_path / "config.yaml").write_text("config:\n  scale_width: 480\n", encoding="utf-8")
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("ZANDREL_RENDERER", "builtin")
    return tmp_path


def test_a_users_look_alike_files_made_during_the_run_stay(three_marked_slides, monkeypatch, to_img):
    """A user's slide 9 image appears before the export; a user's slide 1 image
    appears once the run has deleted its own; the run is interrupted on slide 2,
    leaving its own slide 3 image for the clean-up."""
    folder = three_marked_slides
    real_setup, real_crop = fileIO.setup_output_dir, to_img.crop_slide_targets

    def setup_output_dir(output_dir, logger=None):
        (folder / "temp_full_slide_9.png").write_bytes(b"the user's slide 9")
        return real_setup(output_dir, logger=logger)

    def crop_slide_targets(**kwargs):
        if kwargs["slide_idx"] == 2:
            (folder / "temp_full_slide_1.png").write_bytes(b"the user's slide 1")
            raise KeyboardInterrupt
        return real_crop(**kwargs)

    monkeypatch.setattr(fileIO, "setup_output_dir", setup_output_dir)
    monkeypatch.setattr(to_img, "crop_slide_targets", crop_slide_targets)
    result = CliRunner().invoke(cli, ["to-img", "-c", "config.yaml"])

    assert result.exit_code == 1 and "Aborted!" in result.output
    assert temp_images(folder) == ["temp_full_slide_1.png", "temp_full_slide_9.png"]
    assert (folder / "temp_full_slide_9.png").read_bytes() == b"the user's slide 9"
    assert (folder / "temp_full_slide_1.png").read_bytes() == b"the user's slide 1"


def test_a_finished_run_leaves_no_image_of_its_own(three_marked_slides):
    result = CliRunner().invoke(cli, ["to-img", "-c", "config.yaml"])
    assert result.exit_code == 0, result.output
    assert temp_images(three_marked_slides) == []
    assert sorted(p.name for p in (three_marked_slides / "img").iterdir()) == [
        "img1_slide1.gif", "img2_slide2.gif", "img3_slide3.gif"]
