"""A configuration's settings are checked before the run: misspelled names
are warned about with the closest known one, and a value the run could only
fail on refuses the run in one line, before anything is drawn."""
from __future__ import annotations

import pytest

from tests.helpers.decks import Box, DeckLayout, build_deck
from tests.helpers.doubles import err_lines, run_zandrel

SMALL = "  scale_width: 480\n"


@pytest.fixture
def folder(tmp_path):
    """A folder with one deck: slide 1 holds a marker, slide 2 two."""
    marker = dict(kind="text", width=2000000, height=1000000, text="crop_region")
    build_deck(tmp_path / "deck.pptx", DeckLayout(slides=[
        [Box(left=500000, top=500000, **marker)],
        [Box(left=500000, top=500000, **marker), Box(left=5000000, top=3000000, **marker)],
    ]))
    return tmp_path


def run_with(folder, text):
    (folder / "config.yaml").write_text(text, encoding="utf-8")
    return run_zandrel(folder, "to-img", "-c", "config.yaml")


def drawn(folder):
    """Anything a run writes besides the configuration and the deck."""
    return sorted(p.name for p in folder.iterdir() if p.name not in ("config.yaml", "deck.pptx"))


PIXELS = "expected a number of pixels (negative trims), such as -40"
WIDTH = "expected a whole number of pixels from 1 to 20000"
KEYWORD = "expected a non-empty text (the keyword in the marking shapes)"
FOLDER = 'expected a folder path as text, such as "./img"'
SLIDES = 'expected text ("all" or slide numbers such as "1,2,4") or one slide number'


@pytest.mark.parametrize(
    "settings, said, expected",
    [
        ('  padding: "ten"\n', "padding is 'ten'", PIXELS),
        ("  padding:\n", "padding is empty", PIXELS),
        ("  padding: true\n", "padding is true", PIXELS),
        ("  scale_width: 0\n", "scale_width is 0", WIDTH),
        ("  scale_width: 20001\n", "scale_width is 20001", WIDTH),
        ("  scale_width: -5\n", "scale_width is -5", WIDTH),
        ("  scale_width: 4800.5\n", "scale_width is 4800.5", WIDTH),
        ('  scale_width: "4800"\n', "scale_width is '4800'", WIDTH),
        ('  search_keyword: ""\n', "search_keyword is ''", KEYWORD),
        ("  search_keyword: 2024\n", "search_keyword is 2024", KEYWORD),
        ("  output_dir: [a, b]\n", "output_dir is ['a', 'b']", FOLDER),
        ("  output_dir:\n", "output_dir is empty", FOLDER),
        ("  target_slides: [1, 2]\n", "target_slides is [1, 2]", SLIDES),
        ("  target_slides: 2.0\n", "target_slides is 2.0", SLIDES),
        ("  target_slides: true\n", "target_slides is true", SLIDES),
    ],
)
def test_a_value_the_run_cannot_use_is_refused_before_anything_is_drawn(folder, settings, said, expected):
    proc = run_with(folder, "config:\n" + settings)
    assert (proc.returncode, err_lines(proc)) == (1, [f"Error: config.yaml: {said}; {expected}"])
    assert proc.stdout == ""
    assert drawn(folder) == []


@pytest.mark.parametrize(
    "text, last_line",
    [
        ("config:\n", "Error: config.yaml: the 'config' section is empty; expected settings under it, "
                      "or no 'config:' line at all for the defaults"),
        ("config: all\n", "Error: config.yaml: 'config' is 'all'; expected settings under it, "
                           "such as 'scale_width: 4800'"),
    ],
)
def test_a_section_that_holds_no_settings_is_refused(folder, text, last_line):
    proc = run_with(folder, text)
    assert (proc.returncode, err_lines(proc)) == (1, [last_line])
    assert drawn(folder) == []


def test_misspelled_names_are_warned_about_with_the_closest_known_one(folder):
    proc = run_with(folder, "config:\n  scale_widht: 1600\n  paddin: 0\n  zoom: 2\n" + SMALL + "extra: 1\n")
    lines = err_lines(proc)
    assert proc.returncode == 0
    assert lines[0] == "Warning: unknown section 'extra' in config.yaml, ignored"
    assert lines[1:4] == [
        "Warning: unknown setting 'scale_widht' in config.yaml; did you mean 'scale_width'?",
        "Warning: unknown setting 'paddin' in config.yaml; did you mean 'padding'?",
        "Warning: unknown setting 'zoom' in config.yaml",
    ]
    assert proc.stdout.startswith("✅ Done:") and "Processed 3 target images." in proc.stdout


@pytest.mark.parametrize(
    "text, warning",
    [
        ("confg:\n  scale_width: 480\n", "Warning: config.yaml has no 'config' section, so every setting takes "
                                         "its default: it holds 'confg', did you mean 'config'?"),
        ("settings: {}\nother: 1\n", "Warning: config.yaml has no 'config' section, so every setting takes "
                                     "its default: it holds 'settings', 'other'"),
    ],
)
def test_a_file_without_the_section_says_so_in_one_line(folder, text, warning):
    proc = run_with(folder, text)
    assert proc.returncode == 0
    assert [line for line in err_lines(proc) if line.startswith("Warning:")] == [warning]
    assert (folder / "img" / "img1_slide1.gif").exists()  # the defaults apply


@pytest.mark.parametrize(
    "settings, images",
    [
        ('  target_slides: "2"\n', ["img1_slide2.gif", "img2_slide2.gif"]),
        ("  target_slides: 1\n", ["img1_slide1.gif"]),
        ('  target_slides: " ALL "\n  padding: 12.5\n', ["img1_slide1.gif", "img2_slide2.gif", "img3_slide2.gif"]),
        ('  target_slides: "1, x"\n  search_keyword: "crop"\n  output_dir: ""\n', ["img1_slide1.gif"]),
    ],
)
def test_values_the_run_can_use_work_as_before(folder, settings, images):
    proc = run_with(folder, "config:\n" + settings + SMALL)
    assert proc.returncode == 0, proc.stderr
    assert not any(line.startswith(("Warning:", "Error:")) for line in err_lines(proc))
    out = folder / ("img" if "output_dir" not in settings else "")
    assert sorted(p.name for p in out.glob("img*_slide*.gif")) == images
