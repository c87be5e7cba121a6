"""The stand-in's LibreOffice renderer: real conversions, and recording fakes of soffice for its failures."""

import json
import logging
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path

import comtypes.client
import pytest
from PIL import Image, ImageDraw
from pptx import Presentation

import pptstandin
from pptstandin.libreoffice import renderer as libreoffice

from tests.helpers.decks import coloured_deck, export_like_the_product, pdf_pages
from tests.helpers.doubles import alive, processes_mentioning

needs_soffice = pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice (soffice) is not installed")
CHECKOUT = Path(__file__).resolve().parents[3]

RED, GREEN, BLUE = (255, 0, 0), (0, 170, 0), (0, 0, 255)


@pytest.fixture(autouse=True)
def drawn_by_libreoffice(monkeypatch):
    """Every deck here is drawn by LibreOffice alone ("auto" would draw what it can built-in)."""
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")


def wait_while(condition, timeout):
    """Poll ``condition`` every 50 ms while it holds, for at most ``timeout`` seconds."""
    deadline = time.monotonic() + timeout
    while condition() and time.monotonic() < deadline:
        time.sleep(0.05)


def the_helper(marker, timeout=10.0):
    """The one live process mentioning ``marker``, waited for a little on a busy machine."""
    deadline = time.monotonic() + timeout
    while not (found := processes_mentioning(marker)) and time.monotonic() < deadline:
        time.sleep(0.05)
    (helper,) = found
    return helper


# --- recording fakes of soffice --------------------------------------------------------------------

@pytest.fixture
def fake_soffice(soffice_record, monkeypatch):
    """Put a recording fake soffice first on PATH; returns (set_mode, read_record)."""
    record = soffice_record
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")

    def read():
        if not record.exists():
            return []
        return [json.loads(line) for line in record.read_text().splitlines()]

    def set_mode(mode):
        monkeypatch.setenv("FAKE_SOFFICE_MODE", str(mode))

    return set_mode, read


def test_one_conversion_per_deck_in_a_private_seeded_profile(tmp_path, temp_root, fake_soffice):
    set_mode, read = fake_soffice
    deck = coloured_deck(tmp_path / "three.pptx", [RED, GREEN, BLUE])
    # The fake's pages differ from the slides, so the images show they come from the PDF.
    set_mode(pdf_pages(tmp_path / "pages.pdf", [(10, 20, 30), (40, 50, 60), (70, 80, 90)]))

    paths = export_like_the_product(deck, [3, 1, 2], tmp_path, scale_width=300)
    export_like_the_product(deck, [2], tmp_path, scale_width=300)

    calls = read()
    versions = [c for c in calls if c.get("version")]
    conversions = [c for c in calls if "args" in c]
    assert len(versions) == 1  # measured once per process
    assert len(conversions) == 2  # once per opened deck, not per slide
    for call in conversions:
        args = call["args"]
        assert "--headless" in args and "--convert-to" in args
        profile_url = next(a for a in args if a.startswith("-env:UserInstallation=file://"))
        assert str(temp_root) in profile_url
        assert '<prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>9.8</value></prop>' in call["xcu"]
        options = json.loads(args[args.index("--convert-to") + 1].split(":", 2)[2])
        assert options["ExportHiddenSlides"] == {"type": "boolean", "value": "true"}
        assert Path(args[-1]).is_relative_to(temp_root)  # a private copy, not the user's deck
        assert Path(call["tmpdir"]).is_relative_to(temp_root)
    for idx, rgb in ((1, (10, 20, 30)), (2, (40, 50, 60)), (3, (70, 80, 90))):
        with Image.open(paths[idx]) as image:
            assert image.size == (300, 225)
            assert image.getpixel((150, 112)) == rgb
    assert list(temp_root.iterdir()) == []  # profile, PDF and lu*.tmp files are gone


@pytest.mark.parametrize(
    "mode, message",
    [
        ("fail", "LibreOffice could not convert 'three.pptx': Error: source file could not be loaded"),
        (
            "bad-alloc",
            r"LibreOffice ran out of its memory bound of 4096 MiB converting 'three.pptx' "
            r"\(set ZANDREL_SOFFICE_MEMORY to allow more",
        ),
        # A crash that says nothing may or may not be for want of memory.
        (
            "crash",
            r"LibreOffice crashed \(SIGABRT\) converting 'three.pptx'; if it ran short of memory, "
            r"its bound is 4096 MiB \(set ZANDREL_SOFFICE_MEMORY to allow more",
        ),
        ("two-pages", r"LibreOffice produced 2 page\(s\) for the 3 slide\(s\) of 'three.pptx'"),
        ("letter-pages", r"drew page 1 of 'three.pptx' at 612.0 x 792.0 pt; the slide is 720.0 x 540.0 pt"),
    ],
)
def test_bad_conversion_is_reported_and_cleaned_up(tmp_path, temp_root, fake_soffice, monkeypatch, mode, message):
    set_mode, read = fake_soffice
    deck = coloured_deck(tmp_path / "three.pptx", [RED, GREEN, BLUE])
    if mode in ("bad-alloc", "crash"):
        monkeypatch.setenv("ZANDREL_SOFFICE_MEMORY", "4096")
        # Preloaded sanitizer runtimes cannot start under an address-space bound; the fake needs none.
        monkeypatch.delenv("LD_PRELOAD", raising=False)
    if mode == "two-pages":
        mode = pdf_pages(tmp_path / "p.pdf", [RED, GREEN])
    elif mode == "letter-pages":
        mode = pdf_pages(tmp_path / "p.pdf", [RED, GREEN, BLUE], size_pt=(612, 792))
    set_mode(mode)
    app = comtypes.client.CreateObject("Powerpoint.Application")
    opened = app.Presentations.Open(str(deck))
    out = tmp_path / "out"
    out.mkdir()

    with pytest.raises(pptstandin.RenderError, match=message):
        opened.Slides(1).Export(str(out / "s1.png"), "PNG", ScaleWidth=100)
    assert list(temp_root.iterdir()) == []
    # A failed conversion is not retried for every slide.
    with pytest.raises(pptstandin.RenderError, match=message):
        opened.Slides(2).Export(str(out / "s2.png"), "PNG", ScaleWidth=100)
    assert len([c for c in read() if "args" in c]) == 1
    assert list(out.iterdir()) == []
    opened.Close()
    app.Quit()


def test_timeout_kills_the_whole_process_group(tmp_path, temp_root, fake_soffice, monkeypatch):
    set_mode, read = fake_soffice
    set_mode("hang")
    monkeypatch.setenv("ZANDREL_SOFFICE_TIMEOUT", "1.5")
    deck = coloured_deck(tmp_path / "three.pptx", [RED, GREEN, BLUE])

    started = time.monotonic()
    with pytest.raises(pptstandin.RenderError, match=r"did not convert 'three.pptx' within 1.5 s"):
        export_like_the_product(deck, [1], tmp_path)
    assert time.monotonic() - started < 15

    (call,) = [c for c in read() if "args" in c]
    wait_while(lambda: alive(call["pid"]) or alive(call["child"]), 5)
    assert not alive(call["pid"]) and not alive(call["child"])
    assert list(temp_root.iterdir()) == []


BAD_SETTINGS = {
    "ZANDREL_SOFFICE_TIMEOUT": (["soon", "0", "-3", "inf", "-inf", "nan", "1e300", "86401"],
                                "must be a positive number of seconds, at most 86400"),
    "ZANDREL_SOFFICE_MEMORY": (["lots", "4G", "-1", "100", "0"],
                               "must be a number of MiB from 512 to 1048576, or 'unlimited'"),
}


@pytest.mark.parametrize("setting, value", [(name, value) for name, (values, _) in BAD_SETTINGS.items()
                                            for value in values])
def test_bad_soffice_setting_is_refused_at_open(tmp_path, fake_soffice, monkeypatch, setting, value):
    monkeypatch.setenv(setting, value)
    deck = coloured_deck(tmp_path / "one.pptx", [RED])
    app = comtypes.client.CreateObject("Powerpoint.Application")
    with pytest.raises(ValueError) as info:
        app.Presentations.Open(str(deck))
    assert str(info.value) == f"{setting} {BAD_SETTINGS[setting][1]}; got '{value}'"
    app.Quit()


def test_version_probe_keeps_to_the_time_limit(tmp_path, temp_root, fake_soffice, monkeypatch):
    set_mode, read = fake_soffice
    set_mode(pdf_pages(tmp_path / "pages.pdf", [RED, GREEN, BLUE]))
    monkeypatch.setenv("FAKE_SOFFICE_VERSION", "hang")
    monkeypatch.setenv("ZANDREL_SOFFICE_TIMEOUT", "1.5")
    deck = coloured_deck(tmp_path / "three.pptx", [RED, GREEN, BLUE])
    app = comtypes.client.CreateObject("Powerpoint.Application")
    opened = app.Presentations.Open(str(deck))
    message = r"^LibreOffice did not answer 'soffice --version' within 1.5 s \(set ZANDREL_SOFFICE_TIMEOUT"

    started = time.monotonic()
    for idx in (1, 2):  # the second slide is refused at once, not probed again
        with pytest.raises(pptstandin.RenderError, match=message):
            opened.Slides(idx).Export(str(tmp_path / f"s{idx}.png"), "PNG", ScaleWidth=100)
    assert time.monotonic() - started < 10
    app.Quit()

    calls = read()
    assert [c.get("version") for c in calls] == [True]  # no conversion was started
    wait_while(lambda: alive(calls[0]["pid"]), 5)
    assert not alive(calls[0]["pid"])
    assert list(temp_root.iterdir()) == []


# --- rasterising the next page ahead ---------------------------------------------------------------


def detailed_pages(path, count):
    """A PDF whose pages hold gradients, thin lines and text: scaling them shows any difference in drawing."""
    pages = []
    for number in range(count):
        page = Image.radial_gradient("L").resize((720, 540)).convert("RGB")
        draw = ImageDraw.Draw(page)
        for k in range(0, 720, 7):
            draw.line((k, 0, 719 - k, 539), fill=(k % 256, 40 * number % 256, 200), width=1)
        draw.text((50, 50 + 30 * number), f"page {number + 1} crop_region", fill=(0, 0, 0))
        pages.append(page)
    pages[0].save(path, "PDF", save_all=True, append_images=pages[1:], resolution=72)
    return path


@pytest.fixture
def four_detailed_pages(tmp_path, fake_soffice):
    set_mode, _ = fake_soffice
    set_mode(detailed_pages(tmp_path / "pages.pdf", 4))
    return coloured_deck(tmp_path / "four.pptx", [RED, GREEN, BLUE, RED])


@pytest.mark.parametrize(
    "slides, drawn_ahead, dropped",
    [
        ([1, 2, 3, 4], [2, 4], 0),  # the helper takes every other page
        ([1, 3, 4], [2, 4], 1),  # the guess of 2 is dropped; 3 is drawn here
        ([2, 4], [3], 1),
    ],
    ids=["all", "a-gap", "every-other"],
)
def test_pages_drawn_ahead_are_identical_to_pages_drawn_here(
    tmp_path, temp_root, four_detailed_pages, monkeypatch, caplog, slides, drawn_ahead, dropped
):
    caplog.set_level(logging.DEBUG, logger="hollex.pptstandin")
    images = {}
    for cores in (1, 2):
        monkeypatch.setattr(libreoffice, "usable_cores", lambda cores=cores: cores)
        out = tmp_path / f"cores-{cores}"
        out.mkdir()
        paths = export_like_the_product(four_detailed_pages, slides, out, scale_width=1000)
        for idx, path in paths.items():
            with Image.open(path) as image:
                images[cores, idx] = image.convert("RGB").tobytes()
    ahead = [int(m.split()[1]) for m in caplog.messages if "rasterised ahead" in m]
    assert ahead == drawn_ahead
    assert sum("was not the one asked for; dropped" in m for m in caplog.messages) == dropped
    for idx in slides:
        assert images[1, idx] == images[2, idx], f"slide {idx} differs when drawn ahead"
    assert list(temp_root.iterdir()) == []
    assert processes_mentioning(str(temp_root)) == []


def test_a_guess_never_asked_for_is_dropped_at_close(tmp_path, temp_root, four_detailed_pages, monkeypatch):
    monkeypatch.setattr(libreoffice, "usable_cores", lambda: 2)
    app = comtypes.client.CreateObject("Powerpoint.Application")
    opened = app.Presentations.Open(str(four_detailed_pages))
    opened.Slides(1).Export(str(tmp_path / "s1.png"), "PNG", ScaleWidth=1000)
    helper = the_helper(str(temp_root))  # drawing slide 2, which is never asked for
    opened.Close()
    assert not alive(helper)
    assert list(temp_root.iterdir()) == []
    app.Quit()


def test_a_helper_that_dies_leaves_the_pages_to_be_drawn_here(tmp_path, temp_root, fake_soffice, monkeypatch):
    set_mode, _ = fake_soffice
    set_mode(pdf_pages(tmp_path / "pages.pdf", [RED, GREEN, BLUE]))
    monkeypatch.setattr(libreoffice, "usable_cores", lambda: 2)
    deck = coloured_deck(tmp_path / "three.pptx", [RED, GREEN, BLUE])
    app = comtypes.client.CreateObject("Powerpoint.Application")
    opened = app.Presentations.Open(str(deck))
    opened.Slides(1).Export(str(tmp_path / "s1.png"), "PNG", ScaleWidth=100)
    helper = the_helper(str(temp_root))
    os.kill(helper, signal.SIGKILL)  # while it holds the guess of slide 2
    for idx in (2, 3):
        opened.Slides(idx).Export(str(tmp_path / f"s{idx}.png"), "PNG", ScaleWidth=100)
    app.Quit()
    for idx, rgb in ((1, RED), (2, GREEN), (3, BLUE)):
        with Image.open(tmp_path / f"s{idx}.png") as image:
            got = image.getpixel((50, 37))
            assert max(abs(g - w) for g, w in zip(got, rgb)) <= 3, (idx, got)  # the PDF holds JPEG pages
    assert list(temp_root.iterdir()) == []


def test_interrupt_while_rendering_ends_the_helper_and_removes_the_folder(
    tmp_path, temp_root, four_detailed_pages, monkeypatch
):
    monkeypatch.setattr(libreoffice, "usable_cores", lambda: 2)

    def interrupted(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(libreoffice, "rasterise", interrupted)
    app = comtypes.client.CreateObject("Powerpoint.Application")
    opened = app.Presentations.Open(str(four_detailed_pages))
    with pytest.raises(KeyboardInterrupt):
        opened.Slides(1).Export(str(tmp_path / "s1.png"), "PNG", ScaleWidth=1000)
    # Released at once, before the caller's Close().
    assert processes_mentioning(str(temp_root)) == []
    assert list(temp_root.iterdir()) == []
    opened.Close()
    app.Quit()


# --- interrupted conversions, in a process of their own ----------------------------------------------

INTERRUPTED_EXPORT = textwrap.dedent(
    """\
    import signal, sys
    from tests.helpers.decks import export_like_the_product

    def terminate(signum, frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, terminate)
    export_like_the_product(sys.argv[1], [1, 2], sys.argv[2], scale_width=100)
    """
)


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM], ids=["ctrl-c", "sigterm-as-exit"])
def test_interrupted_conversion_leaves_no_soffice_and_no_folder(tmp_path, temp_root, fake_soffice, signum):
    set_mode, read = fake_soffice
    set_mode("hang")
    deck = coloured_deck(tmp_path / "two.pptx", [RED, GREEN])
    env = dict(os.environ, TMPDIR=str(temp_root),
               PYTHONPATH=os.pathsep.join(filter(None, [str(CHECKOUT), os.environ.get("PYTHONPATH")])))
    proc = subprocess.Popen(
        [sys.executable, "-c", INTERRUPTED_EXPORT, str(deck), str(tmp_path)],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
    )
    try:
        wait_while(lambda: not [c for c in read() if "args" in c], 30)
        (call,) = [c for c in read() if "args" in c]
        proc.send_signal(signum)
        _, err = proc.communicate(timeout=20)
    finally:
        proc.kill()
    if signum == signal.SIGINT:
        assert "KeyboardInterrupt" in err
    else:
        assert proc.returncode == 128 + signum, err
    wait_while(lambda: alive(call["pid"]) or alive(call["child"]), 5)
    assert not alive(call["pid"]) and not alive(call["child"])
    assert list(temp_root.iterdir()) == []
    assert not list(tmp_path.glob("temp_full_slide_*"))


# --- real LibreOffice ------------------------------------------------------------------------------

REAL_DECKS = ["shp-picture.pptx", "shp-shapes.pptx"]


@pytest.fixture(scope="module")
def real_exports(tmp_path_factory, decks):
    """Every slide of two real decks, exported once through LibreOffice at 4800 px."""
    if shutil.which("soffice") is None:
        pytest.skip("LibreOffice (soffice) is not installed")
    base = tmp_path_factory.mktemp("real")
    root = base / "tmproot"
    root.mkdir()
    results = {}
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(tempfile, "tempdir", str(root))
        mp.setenv("ZANDREL_RENDERER", "libreoffice")
        for name in REAL_DECKS:
            # The user's folder is writable here, so a lock file would show.
            user_dir = base / name.removesuffix(".pptx")
            user_dir.mkdir()
            deck = user_dir / name
            shutil.copyfile(decks / name, deck)
            out = base / f"out-{name}"
            out.mkdir()
            count = len(Presentation(str(deck)).slides)
            started = time.monotonic()
            paths = export_like_the_product(deck, range(1, count + 1), out)
            results[name] = {
                "paths": paths,
                "seconds": time.monotonic() - started,
                "user_dir": sorted(p.name for p in user_dir.iterdir()),
            }
    return root, results


@needs_soffice
def test_real_decks_render_at_full_size(real_exports):
    root, results = real_exports
    for name, result in results.items():
        assert result["user_dir"] == [name], "nothing may be written next to the user's deck"
        assert len(result["paths"]) >= 2
        for path in result["paths"].values():
            with Image.open(path) as image:
                assert image.size == (4800, 3600)
                gray = image.convert("L").resize((480, 360))
                ink = sum(count for value, count in enumerate(gray.histogram()) if value < 240)
                assert ink > 0.005 * 480 * 360, f"{path} is (nearly) blank"
    assert list(root.iterdir()) == []
    assert processes_mentioning(str(root)) == []


@needs_soffice
def test_hidden_slides_keep_their_numbers(tmp_path, temp_root, monkeypatch):
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")
    deck = coloured_deck(tmp_path / "hidden.pptx", [RED, GREEN, BLUE], hidden={2})
    app = comtypes.client.CreateObject("Powerpoint.Application")
    opened = app.Presentations.Open(str(deck))
    for idx in (3, 2):
        opened.Slides(idx).Export(str(tmp_path / f"s{idx}.png"), "PNG", ScaleWidth=200)
    app.Quit()  # Quit alone releases the still-open deck
    for idx, rgb in ((2, GREEN), (3, BLUE)):
        with Image.open(tmp_path / f"s{idx}.png") as image:
            assert image.convert("RGB").getpixel((100, 75)) == rgb
    assert list(temp_root.iterdir()) == []
    assert processes_mentioning(str(temp_root)) == []


def commented_deck(path):
    """One empty white slide carrying a reviewer's comment near its top left."""
    from pptx.opc.constants import RELATIONSHIP_TYPE as RT
    from pptx.opc.package import Part
    from pptx.opc.packuri import PackURI

    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    main = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
    authors = Part(
        PackURI("/ppt/commentAuthors.xml"),
        "application/vnd.openxmlformats-officedocument.presentationml.commentAuthors+xml",
        prs.part.package,
        f'<p:cmAuthorLst {main}><p:cmAuthor id="0" name="Reviewer" initials="R" lastIdx="1" clrIdx="0"/>'
        "</p:cmAuthorLst>".encode(),
    )
    prs.part.relate_to(authors, RT.COMMENT_AUTHORS)
    comments = Part(
        PackURI("/ppt/comments/comment1.xml"),
        "application/vnd.openxmlformats-officedocument.presentationml.comments+xml",
        prs.part.package,
        f'<p:cmLst {main}><p:cm authorId="0" dt="2026-01-01T00:00:00" idx="1"><p:pos x="200" y="200"/>'
        "<p:text>Check this figure</p:text></p:cm></p:cmLst>".encode(),
    )
    slide.part.relate_to(comments, RT.COMMENTS)
    prs.save(str(path))
    return path


@needs_soffice
def test_reviewers_comments_leave_no_marker_on_the_slide(tmp_path, temp_root, monkeypatch):
    # An exported slide shows the slide only: review comments stay in the deck.
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")
    deck = commented_deck(tmp_path / "commented.pptx")
    app = comtypes.client.CreateObject("Powerpoint.Application")
    app.Presentations.Open(str(deck)).Slides(1).Export(str(tmp_path / "s1.png"), "PNG", ScaleWidth=480)
    app.Quit()
    with Image.open(tmp_path / "s1.png") as image:
        assert image.convert("L").getextrema() == (255, 255)


def font_deck(path, family):
    """One slide with a line of text in ``family``."""
    from pptx.util import Inches, Pt

    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    run = slide.shapes.add_textbox(Inches(0.5), Inches(1), Inches(9), Inches(1)).text_frame.paragraphs[0].add_run()
    run.text = "Wide and narrow faces break lines in different places"
    run.font.name, run.font.size = family, Pt(28)
    prs.save(str(path))
    return path


@needs_soffice
@pytest.mark.skipif(shutil.which("fc-match") is None, reason="fontconfig's fc-match is not installed")
@pytest.mark.parametrize("office, free", [("Palatino Linotype", "Liberation Serif"), ("Segoe UI", "Liberation Sans")])
def test_missing_office_fonts_are_drawn_in_the_same_stand_in_as_the_builtin_renderer(
    tmp_path, temp_root, monkeypatch, office, free
):
    found = subprocess.run(["fc-match", "-f", "%{family}", office], capture_output=True, text=True).stdout
    if office.lower() in found.lower():
        pytest.skip(f"{office} is installed here")
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")
    app = comtypes.client.CreateObject("Powerpoint.Application")
    for family in (office, free):
        deck = font_deck(tmp_path / f"{family}.pptx", family)
        app.Presentations.Open(str(deck)).Slides(1).Export(str(tmp_path / f"{family}.png"), "PNG", ScaleWidth=480)
    app.Quit()
    with Image.open(tmp_path / f"{office}.png") as first, Image.open(tmp_path / f"{free}.png") as second:
        assert first.convert("L").getextrema()[0] < 100  # the text is there
        assert first.convert("RGB").tobytes() == second.convert("RGB").tobytes()


@needs_soffice
@pytest.mark.parametrize("damage", ["random-bytes", "truncated"])
def test_corrupt_deck_fails_fast_and_leaves_nothing(tmp_path, temp_root, monkeypatch, damage):
    monkeypatch.setenv("ZANDREL_RENDERER", "libreoffice")
    monkeypatch.setenv("ZANDREL_SOFFICE_TIMEOUT", "20")
    bad = tmp_path / "bad.pptx"
    if damage == "random-bytes":
        bad.write_bytes(os.urandom(8192))
    else:
        data = coloured_deck(tmp_path / "whole.pptx", [RED, GREEN]).read_bytes()
        bad.write_bytes(data[: len(data) * 2 // 3])
    started = time.monotonic()
    with pytest.raises(pptstandin.DeckError, match=r"Cannot open presentation '.*bad.pptx': not a readable .pptx file"):
        export_like_the_product(bad, [1], tmp_path)
    assert time.monotonic() - started < 20
    assert list(temp_root.iterdir()) == []
    assert processes_mentioning(str(temp_root)) == []
