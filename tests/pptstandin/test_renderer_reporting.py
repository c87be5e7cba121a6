"""`zandrel to-img` run as a user runs it says which renderer drew the slides, and in debug mode how."""
from __future__ import annotations

import os
import re
import shutil
import subprocess

import pytest
from pptx import Presentation
from pptx.util import Inches

from tests.helpers.decks import pdf_pages
from tests.helpers.doubles import ZANDREL_SCRIPT as SCRIPT
from tests.helpers.doubles import install_fake_soffice

INSTALL_LINE = (
    "sudo apt-get install --no-install-recommends libreoffice-impress-nogui fonts-crosextra-carlito "
    "fonts-crosextra-caladea fonts-liberation2 fonts-wqy-microhei"
)
CONFIG = """\
config:
  target_slides: "all"
  search_keyword: "crop_region"
  output_dir: "./out"
  scale_width: 400
  padding: 0
"""


@pytest.fixture
def project(tmp_path):
    """A folder holding a configuration and a two-slide 4:3 deck, each slide with a `crop_region` text box."""
    prs = Presentation()
    for _ in range(2):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(2)).text_frame.text = "crop_region"
    prs.save(tmp_path / "deck.pptx")
    (tmp_path / "config.yaml").write_text(CONFIG, encoding="utf-8")
    return tmp_path


def run_to_img(folder, *options, **env_changes):
    assert SCRIPT, "the console script `zandrel` is not installed beside this interpreter"
    env = {k: v for k, v in os.environ.items() if k not in ("PYCLI_DEBUG", "ZANDREL_RENDERER")}
    env.update(PYTHONIOENCODING="utf-8", **env_changes)
    proc = subprocess.run(
        [SCRIPT, "to-img", "-c", "config.yaml", *options],
        cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
        encoding="utf-8", timeout=300,
    )
    assert proc.returncode == 0, proc.stderr
    assert "Processed 2 target images" in proc.stdout
    return proc.stderr.splitlines()


def lines_with(lines, text):
    return [line for line in lines if text in line]


def test_builtin_renderer_is_named_once(project):
    lines = run_to_img(project, ZANDREL_RENDERER="builtin")
    assert lines_with(lines, "Drawing the slides") == ["Drawing the slides of 'deck.pptx' with the built-in renderer"]
    assert lines_with(lines, "soffice") == []


def test_auto_without_soffice_warns_with_the_install_line(project, tmp_path_factory):
    empty_bin = tmp_path_factory.mktemp("bin-without-soffice")
    lines = run_to_img(project, PATH=str(empty_bin), ZANDREL_RENDERER="auto")
    (warning,) = lines_with(lines, "soffice")
    assert warning == (
        "LibreOffice (soffice) is not on PATH, so the built-in renderer draws every slide, also what it "
        f"cannot draw fully; for LibreOffice's rendering install it: {INSTALL_LINE}"
    )
    info = "Drawing the slides of 'deck.pptx' with the built-in renderer"
    assert lines.index(warning) < lines.index(info)


@pytest.mark.skipif(shutil.which("soffice") is None, reason="LibreOffice (soffice) is not installed")
def test_libreoffice_is_named_with_its_version(project):
    lines = run_to_img(project, ZANDREL_RENDERER="libreoffice")
    (info,) = lines_with(lines, "Drawing the slides")
    assert re.fullmatch(r"Drawing the slides of 'deck.pptx' with LibreOffice \d+\.\d+\S*", info), info


def test_debug_shows_the_command_the_times_and_the_page_count(project, tmp_path_factory):
    bin_dir = tmp_path_factory.mktemp("fakebin")
    soffice = install_fake_soffice(bin_dir)
    pages = pdf_pages(bin_dir / "pages.pdf", [(255, 255, 255)] * 2)
    lines = run_to_img(
        project, "--debug",
        PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}", ZANDREL_RENDERER="libreoffice",
        FAKE_SOFFICE_MODE=str(pages), FAKE_SOFFICE_RECORD=str(bin_dir / "record.jsonl"),
    )
    ours = [line.split(" pptstandin: ", 1) for line in lines if " pptstandin: " in line]
    by_level = {}
    for prefix, message in ours:
        by_level.setdefault(prefix.split()[-1], []).append(message)
    assert by_level["INFO"] == ["Drawing the slides of 'deck.pptx' with LibreOffice 9.8.7.6"]
    debug = by_level["DEBUG"]
    (command,) = [m for m in debug if m.startswith("Converting 'deck.pptx' to PDF: ")]
    # (behind the prefix that takes its network away, where the system offers one)
    sandbox = r"(\S*unshare --user --map-current-user --net -- )?"
    assert re.match(rf"Converting 'deck.pptx' to PDF: {sandbox}{re.escape(str(soffice))} --headless ", command)
    assert "--convert-to 'pdf:impress_pdf_Export:{" in command and command.endswith("/deck.pptx")
    patterns = [
        r"LibreOffice converted 'deck.pptx' in \d+\.\d\d s",
        r"The PDF of 'deck.pptx' has 2 page\(s\)",
        r"Page 1 rasterised in \d+\.\d\d s",
        r"Page 2 rasterised (ahead )?in \d+\.\d\d s.*",
    ]
    for pattern in patterns:
        assert [m for m in debug if re.fullmatch(pattern, m)], f"no debug line like {pattern!r} in {debug}"
