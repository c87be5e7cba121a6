"""`zandrel cut` reads the deck once: the PowerPoint stand-in draws from the
parsing the markers were read from while the file is unchanged, and learns
which slides will be asked for, so that it starts its drawing-ahead helper only
where the slides still to draw pay for it, and draws those slides ahead."""
from __future__ import annotations

import logging
import os
from pathlib import Path

import pytest
from click.testing import CliRunner
from lxml import etree
from pptx import Presentation
from pptx.enum.shapes import MSO_SHAPE
from pptx.util import Emu, Inches

from pptstandin import ahead as ahead_module
from pptstandin.builtin import ahead as builtin_ahead
from pptstandin.deck import source
from pptstandin.settings import Settings
from zandrel.cli import cli
from zandrel.markers import markers_of, parse_deck

from tests.helpers.decks import Box, DeckLayout, build_deck

W, H = 12192000, 6858000
MARK = Box("text", W // 4, H // 4, W // 5, H // 5, "crop_region")
FIGURE = Box("rect", W // 5, H // 5, W // 3, H // 3, color=(0, 90, 200))


@pytest.fixture
def parsed_by_the_stand_in(monkeypatch):
    """The paths the stand-in parsed itself (a recording wrapper on its reader)."""
    calls: list[Path] = []
    real = source.read_deck

    def read_deck(path):
        calls.append(path)
        return real(path)

    monkeypatch.setattr(source, "read_deck", read_deck)
    return calls


def cut(folder: Path, *args: str):
    os.chdir(folder)
    env = {"ZANDREL_RENDERER": "builtin", "PYCLI_DEBUG": None}
    result = CliRunner().invoke(cli, ["cut", "deck.pptx", "--width", "320", *args], env=env)
    assert result.exit_code == 0, result.output
    return result


def test_cut_draws_from_its_own_reading_unless_the_deck_changed_before_the_drawing(
    tmp_path, parsed_by_the_stand_in, monkeypatch
):
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=[[FIGURE], [FIGURE, MARK], [FIGURE]]))
    cut(tmp_path)
    assert parsed_by_the_stand_in == []
    first = (tmp_path / "img" / "img1_slide2.gif").read_bytes()

    real_take = source._take_lent

    def touched_first(path):
        later = os.stat(path).st_mtime_ns + 2_000_000_000
        os.utime(path, ns=(later, later))  # as a save in between would: same bytes, another time
        return real_take(path)

    monkeypatch.setattr(source, "_take_lent", touched_first)
    cut(tmp_path)
    assert parsed_by_the_stand_in == [tmp_path.resolve() / "deck.pptx"]
    assert (tmp_path / "img" / "img1_slide2.gif").read_bytes() == first


def _deck(tmp_path: Path) -> Path:
    path = tmp_path / "deck.pptx"
    build_deck(path, DeckLayout(slides=[[FIGURE, MARK]]))
    return path


def test_a_parsing_is_lent_once_and_only_for_the_file_in_the_state_it_was_read(tmp_path):
    path = _deck(tmp_path)
    settings = Settings.read({})
    parsed = parse_deck(path)
    with source.lend_deck(parsed.prs, parsed.before, parsed.after, [1]):
        first = source.open_deck(path, settings)
        again = source.open_deck(path, settings)
    assert first.prs is parsed.prs and first.planned_slides == (1,)
    assert again.prs is not parsed.prs and again.planned_slides is None

    parsed = parse_deck(path)
    with source.lend_deck(parsed.prs, parsed.before, parsed.after, [1]):
        pass
    assert source.open_deck(path, settings).prs is not parsed.prs  # lent for the block only

    parsed = parse_deck(path)
    path.write_bytes(path.read_bytes())  # the same bytes written again: another change time
    with source.lend_deck(parsed.prs, parsed.before, parsed.after, [1]):
        assert source.open_deck(path, settings).prs is not parsed.prs

    parsed = parse_deck(path)
    changed_while_read = os.stat(tmp_path)  # another file's state stands for a change during the parse
    with source.lend_deck(parsed.prs, parsed.before, changed_while_read, [1]):
        assert source.open_deck(path, settings).prs is not parsed.prs


def test_reading_the_markers_leaves_the_parsed_deck_as_it_was(tmp_path):
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[1])  # placeholders: positions inherited
    slide.shapes.title.text = "crop_region title"
    bare = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Inches(1), Inches(1), Inches(2), Inches(1))
    bare.element.remove(bare.element.txBody)  # a shape with no text body at all
    slide.shapes.add_textbox(Emu(0), Emu(0), Inches(2), Inches(1)).text_frame.text = "a crop_region"
    prs.save(tmp_path / "deck.pptx")
    parsed = parse_deck(tmp_path / "deck.pptx")

    def xml():
        return [etree.tostring(s.element) for s in parsed.prs.slides]

    before = xml()
    found = markers_of(parsed.prs, "crop_region")
    assert [m.text for m in found.markers] == ["crop_region title", "a crop_region"]
    assert xml() == before


# ---- drawing ahead what will be asked for ---------------------------------------------------


class RecordingAhead:
    """A helper that draws every page at once: the guesses it was given, in order."""

    def __init__(self):
        self.guesses: list[int] = []
        self.pending = None

    def guess(self, index, width, height):
        if self.pending is None:
            self.guesses.append(index)
            self.pending = (index, width, height)

    def take(self, index, width, height):
        hit, self.pending = self.pending == (index, width, height), None
        return ahead_module.AheadPage(None, b"") if hit else None

    def drop(self):
        self.pending = None


@pytest.mark.parametrize(
    "order, asked, guesses, from_helper",
    [
        (None, [0, 1, 2, 3, 4], [1, 3, 5], [1, 3]),
        (None, [1, 5, 9], [2, 6, 10], []),
        ([1, 5, 9, 11], [1, 5, 9, 11], [5, 11], [5, 11]),
        ([1, 5, 9], [1, 5, 9], [5], [5]),
    ],
    ids=["consecutive", "a-gap-unplanned", "planned", "planned-last-here"],
)
def test_pages_drawn_ahead_follow_the_order_when_it_is_known(order, asked, guesses, from_helper):
    helper = RecordingAhead()
    taken = []
    for index in asked:
        ahead_module.share_pages(
            helper, 12, (index, 10, 10), lambda: "here", lambda page, i=index: taken.append(i), order
        )
    assert helper.guesses == guesses
    assert taken == from_helper


@pytest.mark.parametrize("marked, helper_started", [((2, 14, 27), False), ((2, 9, 14, 27), True)])
def test_the_helper_starts_only_for_enough_planned_slides(tmp_path, monkeypatch, marked, helper_started):
    slides = [[FIGURE, MARK] if n in marked else [FIGURE] for n in range(1, 29)]
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=slides))
    monkeypatch.setattr(builtin_ahead, "usable_cores", lambda: 2)
    monkeypatch.setattr(builtin_ahead, "AHEAD_MIN_PIXELS", 0)
    started = []
    monkeypatch.setattr(builtin_ahead.AheadBuiltinRenderer, "_start", lambda self: started.append(True))
    cut(tmp_path)
    assert bool(started) == helper_started
    assert sorted(p.name for p in (tmp_path / "img").iterdir()) == [
        f"img{i}_slide{n}.gif" for i, n in enumerate(marked, 1)]


def test_the_helper_draws_the_marked_slides_ahead_the_same_as_drawn_here(tmp_path, monkeypatch, caplog):
    marked = (2, 5, 8, 11)
    slides = [[FIGURE, MARK] if n in marked else [FIGURE] for n in range(1, 13)]
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=slides))
    monkeypatch.setattr(builtin_ahead, "AHEAD_MIN_PIXELS", 0)
    caplog.set_level(logging.DEBUG, logger="hollex.pptstandin")
    written = {}
    for cores in (1, 2):
        monkeypatch.setattr(builtin_ahead, "usable_cores", lambda cores=cores: cores)
        caplog.clear()
        cut(tmp_path, "--keep-slides", f"kept-{cores}")
        ahead = [int(m.split()[1]) for m in caplog.messages if "rasterised ahead" in m]
        assert ahead == ([5, 11] if cores == 2 else [])
        written[cores] = {p.name: p.read_bytes() for p in (tmp_path / f"kept-{cores}").iterdir()}
    assert sorted(written[2]) == [f"slide_{n}.png" for n in sorted(marked, key=str)]
    assert written[1] == written[2]
