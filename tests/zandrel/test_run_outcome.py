"""How a `to-img` run ends: status 1 when a region found could not be written,
0 when the only slides left are those without a marker, and a note when the
keyword is on no slide. Driven through the `zandrel` group with CliRunner."""
from __future__ import annotations

import os

import pytest
from click.testing import CliRunner
from PIL import Image
from pptx import Presentation
from pptx.util import Emu

from zandrel.cli import cli

from tests.helpers.decks import Box, DeckLayout, build_deck

W, H = 12192000, 6858000
MARK = Box("text", W // 4, H // 4, W // 4, H // 4, "crop_region")


def _deck(path, slides):
    return build_deck(path, DeckLayout(slides=slides))


def _to_img(folder, *args):
    os.chdir(folder)
    return CliRunner().invoke(cli, ["--deck", "deck.pptx", "to-img", *args],
                              env={"ZANDREL_RENDERER": "builtin", "PYCLI_DEBUG": None})


@pytest.fixture
def small(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "config.yaml").write_text("config:\n  scale_width: 480\n")
    return tmp_path


def test_cuts_that_cannot_be_written_end_with_status_1_and_the_count(small, unwritable_output):
    _deck(small / "deck.pptx", [[MARK], [], [MARK]])
    result = _to_img(small, "-c", "config.yaml")
    assert result.exit_code == 1
    assert result.stderr.splitlines()[-1] == "Error: 2 of 2 cuts could not be written (see the ❌ lines above)"
    assert "✅ Done: ToImg executed successfully. Processed 2 target images." in result.stdout


def test_a_slide_whose_picture_cannot_be_read_counts_its_markers_as_failed(small, monkeypatch):
    _deck(small / "deck.pptx", [[MARK, Box("text", 0, 0, W // 8, H // 8, "crop_region 2")], [MARK]])
    real_open = Image.open

    def open_(fp, *args, **kwargs):
        if "temp_full_slide_1" in os.fspath(fp):
            raise OSError("cannot identify image file")
        return real_open(fp, *args, **kwargs)

    monkeypatch.setattr(Image, "open", open_)
    result = _to_img(small, "-c", "config.yaml")
    assert result.exit_code == 1
    assert result.stderr.splitlines()[-1] == "Error: 2 of 3 cuts could not be written (see the ❌ lines above)"


def test_unmarked_slides_are_not_failures(small):
    _deck(small / "deck.pptx", [[], [MARK], [], []])
    result = _to_img(small, "-c", "config.yaml")
    assert result.exit_code == 0, result.output
    assert "Error:" not in result.stderr and "Note:" not in result.stderr
    assert (small / "img" / "img1_slide2.gif").is_file()


def _hidden_deck(path, where):
    """A deck whose keyword is only in a group, or in a table, or in capitals."""
    _deck(path, [[Box("text", 0, 0, W // 8, H // 8, "title")], [Box("text", 0, 0, W // 8, H // 8, "x")]])
    prs = Presentation(path)
    slide = prs.slides[1]
    if where == "group":
        group = slide.shapes.add_group_shape()
        group.shapes.add_textbox(Emu(W // 4), Emu(H // 4), Emu(W // 4), Emu(H // 4)).text_frame.text = "crop_region"
    elif where == "table":
        table = slide.shapes.add_table(1, 2, Emu(W // 4), Emu(H // 4), Emu(W // 2), Emu(H // 4)).table
        table.cell(0, 1).text = "crop_region"
    else:
        slide.shapes.add_textbox(Emu(W // 4), Emu(H // 4), Emu(W // 4), Emu(H // 4)).text_frame.text = "CROP_REGION"
    prs.save(path)


@pytest.mark.parametrize(
    "where, named",
    [
        ("group", "'crop_region' (slide 2, inside a group)"),
        ("table", "'crop_region' (slide 2, inside a table)"),
        ("case", "'CROP_REGION' (slide 2)"),
    ],
)
def test_a_keyword_on_no_slide_ends_with_a_note_naming_where_it_hides(small, where, named):
    _hidden_deck(small / "deck.pptx", where)
    result = _to_img(small, "-c", "config.yaml")
    assert result.exit_code == 0
    last = result.stderr.splitlines()[-1]
    assert last.startswith("Note: the keyword 'crop_region' is on no slide searched in ")
    assert "exact (case-sensitive)" in last and "groups and tables are not searched" in last
    assert last.endswith(f"the deck holds {named}")


def test_a_keyword_found_nowhere_at_all_gets_the_note_without_a_spelling(small):
    _deck(small / "deck.pptx", [[Box("text", 0, 0, W // 8, H // 8, "title")]])
    result = _to_img(small, "-c", "config.yaml")
    assert result.exit_code == 0
    assert result.stderr.splitlines()[-1].endswith("shapes inside groups and tables are not searched")
