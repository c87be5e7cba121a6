"""`zandrel cut DECK`: the same cuts as `to-img`, drawing only the marked slides;
a dry run, a JSON result, its options and their errors. Driven through the
`zandrel` group with CliRunner, the slides drawn by the built-in renderer."""
from __future__ import annotations

import json
import os
import shutil
from pathlib import Path

import jsonschema
import pytest
from click.testing import CliRunner
from PIL import Image
from pptx import Presentation
from pptx.util import Emu

import pptstandin.automation
from zandrel.cli import cli
from zandrel.cut_report import RESULT_SCHEMA
from zandrel.slide_ranges import SelectionRefused, parse_slides

from tests.helpers.decks import NO_WILD_DECKS, Box, DeckLayout, build_deck, wild_folder

W, H = 12192000, 6858000


def mark(left=W // 4, top=H // 4, text="crop_region"):
    return Box("text", left, top, W // 5, H // 5, text)


FIGURE = Box("rect", W // 5, H // 5, W // 3, H // 3, color=(0, 90, 200))


def invoke(folder, *args, **env):
    os.chdir(folder)
    return CliRunner().invoke(cli, list(args), env={"ZANDREL_RENDERER": "builtin", "PYCLI_DEBUG": None, **env})


@pytest.fixture
def drawn(monkeypatch):
    """The slide numbers the renderer is asked to draw, in order (a recording wrapper)."""
    calls: list[int] = []
    real = pptstandin.automation.Presentation._render

    def render(self, number, width, height):
        calls.append(number)
        return real(self, number, width, height)

    monkeypatch.setattr(pptstandin.automation.Presentation, "_render", render)
    return calls


def folder_bytes(folder: Path) -> dict[str, bytes]:
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def outputs(folder: Path) -> dict[str, bytes]:
    """The cut images and the preview a run left in ``folder``."""
    found = folder_bytes(folder / "img") if (folder / "img").is_dir() else {}
    preview = folder / "img_previous.md"
    return {**found, "img_previous.md": preview.read_bytes() if preview.exists() else b""}


def same_as_to_img(tmp_path, deck: Path, width: int, drawn: list[int], cut_args=()):
    """Run to-img and cut on copies of ``deck`` with the same settings; the outputs of both,
    and the slides each drew."""
    runs = {}
    for name in ("to-img", "cut"):
        folder = tmp_path / name
        folder.mkdir()
        shutil.copyfile(deck, folder / "deck.pptx")
        (folder / "config.yaml").write_text(f"config:\n  scale_width: {width}\n")
        drawn.clear()
        if name == "to-img":
            result = invoke(folder, "--deck", "deck.pptx", "to-img", "-c", "config.yaml")
        else:
            result = invoke(folder, "cut", "deck.pptx", "-c", "config.yaml", *cut_args)
        assert result.exit_code == 0, result.output
        assert not list(folder.glob("temp_full_slide_*"))
        runs[name] = (outputs(folder), list(drawn))
    return runs


def test_cut_writes_what_to_img_writes_drawing_only_the_marked_slides(tmp_path, drawn):
    slides = [[FIGURE], [FIGURE, mark(), mark(W // 2, H // 2)], [FIGURE], [], [FIGURE, mark()], [FIGURE]]
    deck = build_deck(tmp_path / "deck.pptx", DeckLayout(slides=slides))
    runs = same_as_to_img(tmp_path, deck, 480, drawn)
    (to_img_out, to_img_drawn), (cut_out, cut_drawn) = runs["to-img"], runs["cut"]
    assert sorted(cut_out) == ["img1_slide2.gif", "img2_slide2.gif", "img3_slide5.gif", "img_previous.md"]
    assert cut_out == to_img_out
    assert to_img_drawn == [1, 2, 3, 4, 5, 6]
    assert cut_drawn == [2, 5]


def test_a_long_deck_with_three_marked_slides_draws_three(tmp_path, drawn):
    slides = [[FIGURE] for _ in range(24)]
    for number in (3, 11, 24):
        slides[number - 1].append(mark())
    deck = build_deck(tmp_path / "deck.pptx", DeckLayout(slides=slides))
    result = invoke(tmp_path, "cut", str(deck), "--width", "320")
    assert result.exit_code == 0, result.output
    assert drawn == [3, 11, 24]
    assert sorted(p.name for p in (tmp_path / "img").iterdir()) == [
        "img1_slide3.gif", "img2_slide11.gif", "img3_slide24.gif"]
    assert "Note: 21 of 24 slides hold no 'crop_region' and were not drawn: 1-2, 4-10, 12-23" in result.stderr


# ---- on decks from other projects ------------------------------------------------

def _wild_decks(min_slides: int) -> list:
    folder = wild_folder()
    if folder is None:
        return [pytest.param(None, marks=pytest.mark.skip(reason=NO_WILD_DECKS), id="no-wild-decks")]
    chosen = []
    for path in sorted(folder.glob("*.pptx")):
        try:
            count = len(Presentation(path).slides)
        except Exception:
            continue
        if count >= min_slides:
            chosen.append(path.name)
    return chosen[:2]


def with_markers(source: Path, target: Path, slides: tuple[int, ...]) -> Path:
    """``source`` with a marker added on each of ``slides`` (1-based; negative from the end)."""
    prs = Presentation(source)
    count = len(prs.slides)
    for number in slides:
        slide = prs.slides[number % count if number < 0 else number - 1]
        w, h = int(prs.slide_width), int(prs.slide_height)
        box = slide.shapes.add_textbox(Emu(w // 6), Emu(h // 5), Emu(w // 3), Emu(h // 4))
        box.text_frame.text = "crop_region"
    prs.save(target)
    return target


@pytest.mark.parametrize("name", _wild_decks(20))
def test_real_decks_give_identical_cuts_and_draw_only_the_marked_slides(tmp_path, drawn, name):
    deck = with_markers(wild_folder() / name, tmp_path / "marked.pptx", (2, 7, -1))
    count = len(Presentation(deck).slides)
    runs = same_as_to_img(tmp_path, deck, 400, drawn)
    assert runs["cut"][0] == runs["to-img"][0]
    assert len([n for n in runs["cut"][0] if n.endswith(".gif")]) >= 3
    assert runs["cut"][1] == [2, 7, count]
    assert len(runs["to-img"][1]) == count


# ---- dry run and JSON -------------------------------------------------------------

@pytest.fixture
def two_marked(tmp_path):
    slides = [[FIGURE], [FIGURE, mark()], [], [FIGURE, mark(text="here: crop_region")]]
    return build_deck(tmp_path / "deck.pptx", DeckLayout(slides=slides))


def test_dry_run_lists_markers_without_a_renderer_and_writes_nothing(tmp_path, two_marked, monkeypatch):
    monkeypatch.setattr(pptstandin.automation, "Application", None)  # any drawing would fail
    before = folder_bytes(tmp_path)
    result = invoke(tmp_path, "cut", "deck.pptx", "--dry-run", "--padding", "0", "--width", "1000")
    assert result.exit_code == 0, result.output
    assert result.stdout.splitlines() == [
        'slide 2 region 1: img/img1_slide2.gif  box 250,140 - 450,253 (200 x 113 px at 1000 px)  "crop_region"',
        'slide 4 region 1: img/img2_slide4.gif  box 250,140 - 450,253 (200 x 113 px at 1000 px)  '
        '"here: crop_region"',
    ]
    assert folder_bytes(tmp_path) == before


@pytest.mark.parametrize("case", ["clean", "failed", "dry-run"])
def test_json_result_follows_its_schema(tmp_path, two_marked, case, request):
    args = ["cut", "deck.pptx", "--json", "--width", "400", "--padding", "0"]
    args += ["--dry-run"] if case == "dry-run" else []
    if case == "failed":
        request.getfixturevalue("unwritable_output")
    result = invoke(tmp_path, *args)
    document = json.loads(result.stdout)
    jsonschema.validate(document, RESULT_SCHEMA)
    assert [(r["slide"], r["region"], r["file"]) for r in document["regions"]] == [
        (2, 1, "img/img1_slide2.gif"), (4, 1, "img/img2_slide4.gif")]
    assert document["unmarked_slides"] == [1, 3]
    written = [r["written"] for r in document["regions"]]
    if case == "clean":
        assert result.exit_code == 0 and written == [True, True]
        assert document["renderer"] == "the built-in renderer"
        assert document["counts"] == {"slides": 4, "selected": 4, "marked": 2, "regions": 2, "written": 2,
                                      "failed": 0}
    elif case == "failed":
        assert result.exit_code == 1 and written == [False, False]
        assert all("Read-only file system" in r["error"] for r in document["regions"])
        assert result.stderr.splitlines()[-1] == "Error: 2 of 2 cuts could not be written (see the ❌ lines above)"
    else:
        assert result.exit_code == 0 and written == [False, False] and document["renderer"] is None
        assert not (tmp_path / "img").exists()


# ---- settings ----------------------------------------------------------------------

def test_options_override_the_config_file_which_overrides_the_defaults(tmp_path, two_marked):
    (tmp_path / "c.yaml").write_text('config:\n  scale_width: 400\n  search_keyword: "nothing"\n  padding: 0\n')
    result = invoke(tmp_path, "cut", "deck.pptx", "-c", "c.yaml", "--keyword", "crop_region", "--slides", "3-4",
                    "--json", "--dry-run")
    document = json.loads(result.stdout)
    assert document["width"] == 400
    assert [r["slide"] for r in document["regions"]] == [4]
    assert document["regions"][0]["box"] == [100, 56, 180, 101]  # padding 0 from the file


def test_keep_slides_keeps_the_drawn_pictures_only(tmp_path, two_marked):
    result = invoke(tmp_path, "cut", "deck.pptx", "--width", "320", "--keep-slides", "kept")
    assert result.exit_code == 0, result.output
    assert sorted(p.name for p in (tmp_path / "kept").iterdir()) == ["slide_2.png", "slide_4.png"]
    assert Image.open(tmp_path / "kept" / "slide_2.png").size == (320, 180)
    assert not list(tmp_path.glob("temp_full_slide_*"))


def _encrypted(path: Path) -> Path:
    import io

    import msoffcrypto.format.ooxml

    plain = io.BytesIO()
    build_deck(path.with_name("plain.pptx"), DeckLayout(slides=[[mark()]]))
    plain.write(path.with_name("plain.pptx").read_bytes())
    plain.seek(0)
    with open(path, "wb") as out:
        msoffcrypto.format.ooxml.OOXMLFile(plain).encrypt("secret", out)
    path.with_name("plain.pptx").unlink()
    return path


@pytest.mark.parametrize(
    "args, message",
    [
        (["--slides", "0"], "Error: --slides '0': slides are numbered from 1"),
        (["--slides", "3-1"], "Error: --slides '3-1': the range 3-1 runs backwards; write 1-3"),
        (["--slides", "2,9"], "Error: --slides '2,9': 'deck.pptx' has 4 slides"),
        (["--width", "0"], "Error: --width is 0; expected a whole number of pixels from 1 to 20000"),
        (["--keyword", ""], "Error: --keyword is ''; expected a non-empty text (the keyword in the marking shapes)"),
        (["--width", "wide"], "Error: Invalid value for '--width': 'wide' is not a valid integer."),
        (["-c"], "Error: --config needs a file name: cut never asks"),
        (["-c", "none.yaml"], "Error: Config file 'none.yaml' does not exist."),
        (["--deck-missing"], "Error: the deck 'missing.pptx' does not exist"),
        (["--deck-encrypted"], "is password-protected"),
    ],
)
def test_option_errors_give_one_line_and_write_nothing(tmp_path, two_marked, args, message):
    deck = "deck.pptx"
    if args == ["--deck-missing"]:
        deck, args = "missing.pptx", []
    elif args == ["--deck-encrypted"]:
        deck, args = _encrypted(tmp_path / "locked.pptx").name, []
    before = folder_bytes(tmp_path)
    result = invoke(tmp_path, "cut", deck, *args)
    assert result.exit_code in (1, 2)
    assert message in result.stderr.splitlines()[-1]
    if result.exit_code == 1:
        assert len(result.stderr.splitlines()) == 1
    assert result.stdout == ""
    assert folder_bytes(tmp_path) == before


@pytest.mark.parametrize(
    "value, expected",
    [("all", [1, 2, 3, 4, 5, 6]), ("ALL ", [1, 2, 3, 4, 5, 6]), ("1,3,5-6", [1, 3, 5, 6]), (4, [4]),
     ("6,2-3, 2", [2, 3, 6]), ("2 - 4", [2, 3, 4])],
)
def test_slide_selections_with_ranges(value, expected):
    assert parse_slides(value, 6, "d.pptx") == expected


@pytest.mark.parametrize("value", ["", "1,,2", "2.0", "a-3", "1-", True])
def test_slide_selections_that_are_refused(value):
    with pytest.raises(SelectionRefused):
        parse_slides(value, 6, "d.pptx")


def test_front_end_renderer_option_and_help(tmp_path, two_marked, monkeypatch):
    monkeypatch.setenv("ZANDREL_RENDERER", "auto")  # what the option sets is undone after the test
    monkeypatch.delenv("ZANDREL_RENDERER")
    help_text = invoke(tmp_path, "--help").stdout
    for variable in ("ZANDREL_RENDERER", "ZANDREL_DECK", "PYCLI_DEBUG", "ZANDREL_SOFFICE_TIMEOUT"):
        assert variable in help_text
    assert "--renderer" in help_text and "cut" in help_text
    (tmp_path / "c.yaml").write_text("config:\n  scale_width: 320\n")
    os.chdir(tmp_path)
    result = CliRunner().invoke(cli, ["--renderer", "builtin", "--deck", "deck.pptx", "to-img", "-c", "c.yaml"],
                                env={"PATH": str(tmp_path)})
    assert result.exit_code == 0, result.output
    assert "with the built-in renderer" in result.stderr
    assert os.environ["ZANDREL_RENDERER"] == "builtin"
