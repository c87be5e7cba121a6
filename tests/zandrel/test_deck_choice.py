"""Naming the deck: `zandrel --deck FILE to-img` and ZANDREL_DECK take it
without asking; with several decks, no terminal and no choice the run ends in
one line that lists them and names the option. Also the note about cut
images of an earlier run that a run leaves beside its own."""
from __future__ import annotations

import pytest

from tests.helpers.decks import Box, DeckLayout, build_deck
from tests.helpers.doubles import err_lines, run_zandrel

NOTHING_CHOSEN = "❌ Error: 未選取任何有效簡報檔案，結束執行。"
SEVERAL = ("Error: 2 decks here (a.pptx, b.pptx) and no terminal to choose on; "
           "name one with --deck FILE or ZANDREL_DECK=FILE")


def marked_deck(path, markers_per_slide):
    """A deck whose slide n holds markers_per_slide[n-1] marker boxes."""
    slides = [
        [Box("text", 400000 + 2500000 * i, 400000, 2000000, 1000000, "crop_region") for i in range(count)]
        for count in markers_per_slide
    ]
    return build_deck(path, DeckLayout(slides=slides))


@pytest.fixture
def two_decks(tmp_path):
    marked_deck(tmp_path / "a.pptx", [1])
    marked_deck(tmp_path / "b.pptx", [2])
    (tmp_path / "config.yaml").write_text("config:\n  scale_width: 480\n", encoding="utf-8")
    return tmp_path


def cuts(folder):
    return sorted(p.name for p in (folder / "img").glob("*.gif"))


@pytest.mark.parametrize("how", ["option", "variable"])
def test_the_named_deck_is_taken_without_asking(two_decks, how):
    if how == "option":
        proc = run_zandrel(two_decks, "--deck", "b.pptx", "to-img", "-c", "config.yaml")
    else:
        proc = run_zandrel(two_decks, "to-img", "-c", "config.yaml", ZANDREL_DECK="b.pptx")
    assert proc.returncode == 0, proc.stderr
    assert "✅ 已選用指定的簡報檔案：b.pptx" in err_lines(proc)
    assert "請輸入編號" not in proc.stdout
    assert cuts(two_decks) == ["img1_slide1.gif", "img2_slide1.gif"]


def test_the_option_may_follow_to_img(two_decks):
    proc = run_zandrel(two_decks, "to-img", "--deck", "b.pptx", "-c", "config.yaml", ZANDREL_DECK="a.pptx")
    assert proc.returncode == 0, proc.stderr
    assert cuts(two_decks) == ["img1_slide1.gif", "img2_slide1.gif"]


def test_a_leading_tilde_means_the_home_folder(two_decks):
    """In -C, --deck and output_dir, as a shell gives it; never a folder named '~'."""
    home = two_decks / "home"
    (home / "talks").mkdir(parents=True)
    (two_decks / "b.pptx").rename(home / "talks" / "b.pptx")
    (two_decks / "config.yaml").write_text('config:\n  scale_width: 480\n  output_dir: "~/cuts"\n',
                                           encoding="utf-8")
    proc = run_zandrel(two_decks.parent, "-C", "~/..", "--deck", "~/talks/b.pptx", "to-img",
                       "-c", "config.yaml", HOME=str(home))
    assert proc.returncode == 0, proc.stderr
    assert sorted(p.name for p in (home / "cuts").iterdir()) == ["img1_slide1.gif", "img2_slide1.gif"]
    assert not any(p.name.startswith("~") for p in two_decks.rglob("*"))


def test_a_home_folder_that_is_not_there_is_refused(two_decks):
    (two_decks / "config.yaml").write_text('config:\n  output_dir: "~no-such-user-here/cuts"\n', encoding="utf-8")
    proc = run_zandrel(two_decks, "--deck", "a.pptx", "to-img", "-c", "config.yaml")
    assert (proc.returncode, err_lines(proc)[-1]) == (1, "Error: config.yaml: output_dir is "
                                                          "'~no-such-user-here/cuts'; '~no-such-user-here' names "
                                                          "no home folder here")
    assert not any(p.name.startswith("~") for p in two_decks.iterdir())


def test_the_option_wins_over_the_variable_and_follows_C(two_decks):
    proc = run_zandrel(two_decks.parent, "-C", two_decks.name, "--deck", "a.pptx", "to-img", "-c", "config.yaml",
                       ZANDREL_DECK="b.pptx")
    assert proc.returncode == 0, proc.stderr
    assert cuts(two_decks) == ["img1_slide1.gif"]


@pytest.mark.parametrize(
    "args, env, last_line",
    [
        (["--deck", "nope.pptx"], {}, "Error: the deck 'nope.pptx' named by --deck does not exist"),
        ([], {"ZANDREL_DECK": "nope.pptx"}, "Error: the deck 'nope.pptx' named by ZANDREL_DECK does not exist"),
        (["--deck", "img"], {}, "Error: the deck 'img' named by --deck is a folder, not a presentation"),
    ],
)
def test_a_deck_that_is_not_there_is_one_line(two_decks, args, env, last_line):
    (two_decks / "img").mkdir()
    proc = run_zandrel(two_decks, *args, "to-img", **env)
    assert (proc.returncode, err_lines(proc), proc.stdout) == (1, [last_line], "")
    assert cuts(two_decks) == []


def test_several_decks_without_a_terminal_or_a_choice_name_the_option(two_decks):
    proc = run_zandrel(two_decks, "to-img", "-c", "config.yaml")  # standard input: /dev/null
    assert proc.returncode == 1
    assert err_lines(proc)[-1] == SEVERAL
    assert NOTHING_CHOSEN not in proc.stderr
    assert not (two_decks / "img").exists()


@pytest.mark.parametrize("answer, what", [("9", "is out of range"), ("two", "is not a number")])
def test_a_piped_answer_that_names_no_deck_is_named(two_decks, answer, what):
    proc = run_zandrel(two_decks, "to-img", "-c", "config.yaml", stdin=f"{answer}\n")
    assert proc.returncode == 1
    assert err_lines(proc)[-1] == (
        f"Error: the answer '{answer}' {what}: 2 decks here (a.pptx, b.pptx), numbered 1 to 2; answer with one of "
        "those numbers, or name one with --deck FILE or ZANDREL_DECK=FILE")
    assert not (two_decks / "img").exists()


def test_a_choice_piped_in_still_works_and_enter_still_cancels(two_decks):
    piped = run_zandrel(two_decks, "to-img", "-c", "config.yaml", stdin="2\n")
    assert piped.returncode == 0, piped.stderr
    assert cuts(two_decks) == ["img1_slide1.gif", "img2_slide1.gif"]
    cancelled = run_zandrel(two_decks, "to-img", "-c", "config.yaml", stdin="\n")
    assert (cancelled.returncode, err_lines(cancelled)[-1]) == (1, SEVERAL)


def test_old_cuts_this_run_will_not_write_are_counted_once_and_kept(two_decks):
    first = run_zandrel(two_decks, "--deck", "b.pptx", "to-img", "-c", "config.yaml")
    assert first.returncode == 0 and "Note:" not in first.stderr
    again = run_zandrel(two_decks, "--deck", "b.pptx", "to-img", "-c", "config.yaml")
    assert "Note:" not in again.stderr  # the same run writes the same names again
    other = run_zandrel(two_decks, "--deck", "a.pptx", "to-img", "-c", "config.yaml")
    notes = [line for line in err_lines(other) if line.startswith("Note:")]
    assert notes == ["Note: './img' already holds 1 cut image(s) from an earlier run that this run will not "
                     "write (img2_slide1.gif); they stay beside the new ones"]
    assert err_lines(other).index(notes[0]) < err_lines(other).index("✅ 📊 簡報檔案共有 1 頁")
    assert cuts(two_decks) == ["img1_slide1.gif", "img2_slide1.gif"]  # nothing deleted


def test_old_cuts_are_counted_against_the_chosen_slides(tmp_path):
    marked_deck(tmp_path / "deck.pptx", [1, 1, 2])
    (tmp_path / "config.yaml").write_text("config:\n  scale_width: 480\n", encoding="utf-8")
    assert run_zandrel(tmp_path, "to-img", "-c", "config.yaml").returncode == 0
    assert cuts(tmp_path) == ["img1_slide1.gif", "img2_slide2.gif", "img3_slide3.gif", "img4_slide3.gif"]
    (tmp_path / "config.yaml").write_text('config:\n  scale_width: 480\n  target_slides: "2,3"\n', encoding="utf-8")
    proc = run_zandrel(tmp_path, "to-img", "-c", "config.yaml")
    assert [line for line in err_lines(proc) if line.startswith("Note:")] == [
        "Note: './img' already holds 3 cut image(s) from an earlier run that this run will not write "
        "(img1_slide1.gif, ...); they stay beside the new ones"
    ]  # img1_slide1, img2_slide2 and img4_slide3 stay; img3_slide3 is written again
    assert cuts(tmp_path) == ["img1_slide1.gif", "img1_slide2.gif", "img2_slide2.gif", "img2_slide3.gif",
                              "img3_slide3.gif", "img4_slide3.gif"]
