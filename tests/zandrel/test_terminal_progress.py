"""The status line of a run on a terminal: the elapsed time while LibreOffice
converts, the slide count while slides are drawn and cut; and not a byte of
it when standard error is not a terminal."""
from __future__ import annotations

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import termios
import time

import pytest

from tests.helpers.decks import Box, DeckLayout, build_deck, pdf_pages
from tests.helpers.doubles import ZANDREL_SCRIPT, install_fake_soffice, run_zandrel

FRAME = re.compile(r"\r⏳ [^\r\n]*")
CLEAR = re.compile(r"\r +\r")


def run_on_terminal(cwd, *args, **env_changes):
    """`zandrel ARGS` with standard error on a pseudo-terminal (120 columns); what the terminal got."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYCLI_DEBUG", "ZANDREL_DECK")}
    env.update({"ZANDREL_RENDERER": "builtin", "PYTHONIOENCODING": "utf-8", **env_changes})
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
    proc = subprocess.Popen([ZANDREL_SCRIPT, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    got, deadline = b"", time.monotonic() + 120
    try:
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.2)[0]:
                try:
                    data = os.read(master, 65536)
                except OSError:  # the run ended and closed the terminal
                    break
                if not data:
                    break
                got += data
            elif proc.poll() is not None:
                break
        assert proc.wait(timeout=30) == 0, without_status(got.decode("utf-8"))
    finally:
        os.close(master)
        if proc.poll() is None:
            proc.kill()
    return got.decode("utf-8")


def without_status(terminal_text):
    """What the terminal got, without the status line's frames and clearings."""
    return CLEAR.sub("", FRAME.sub("", terminal_text)).replace("\r\n", "\n")


@pytest.fixture
def three_slides(tmp_path):
    """Two copies of one folder (a terminal run and a piped one): three slides, two markers."""
    marker = dict(width=2000000, height=1000000, text="crop_region")
    layout = DeckLayout(slides=[[Box("text", 500000, 500000, **marker)], [],
                                [Box("text", 500000, 500000, **marker)]])
    folders = []
    for name in ("tty", "pipe"):
        folder = tmp_path / name
        folder.mkdir()
        build_deck(folder / "deck.pptx", layout)
        (folder / "config.yaml").write_text("config:\n  scale_width: 640\n", encoding="utf-8")
        folders.append(folder)
    return folders


def test_the_slide_count_on_a_terminal_and_the_same_lines_when_piped(three_slides):
    tty_folder, pipe_folder = three_slides
    terminal = run_on_terminal(tty_folder, "to-img", "-c", "config.yaml")
    frames = FRAME.findall(terminal)
    assert any(re.fullmatch(r"\r⏳ drawing slide 2/3 ▕[█ ]*▏ \d\d:\d\d *", f) for f in frames), frames
    assert any(f.startswith("\r⏳ cutting slide 3/3 ") for f in frames), frames

    piped = run_zandrel(pipe_folder, "to-img", "-c", "config.yaml")
    assert piped.returncode == 0
    assert "⏳" not in piped.stderr and "\r" not in piped.stderr
    assert without_status(terminal) == piped.stderr


def test_the_elapsed_time_while_libreoffice_converts(three_slides, tmp_path):
    install_fake_soffice(tmp_path)  # converts in 2.5 s, into three 16:9 pages
    pdf = pdf_pages(tmp_path / "deck.pdf", [(250, 250, 250)] * 3, size_pt=(960, 540))
    terminal = run_on_terminal(
        three_slides[0], "to-img", "-c", "config.yaml", ZANDREL_RENDERER="libreoffice",
        PATH=f"{tmp_path}{os.pathsep}{os.environ['PATH']}", FAKE_SOFFICE_MODE=str(pdf),
        FAKE_SOFFICE_RECORD=str(tmp_path / "calls.jsonl"), FAKE_SOFFICE_DELAY="2.5",
    )
    converting = [f for f in FRAME.findall(terminal) if f.startswith("\r⏳ LibreOffice is converting 'deck.pptx' ")]
    shown = {re.search(r" (\d\d:\d\d) *$", f).group(1) for f in converting}
    assert {"00:00", "00:01", "00:02"} <= shown, converting  # redrawn as the time goes by
    assert "\r⏳ drawing slide 2/3" in terminal


def test_auto_drawing_built_in_shows_no_conversion(three_slides, tmp_path):
    install_fake_soffice(tmp_path)  # on PATH, but nothing in this deck needs it
    terminal = run_on_terminal(
        three_slides[0], "to-img", "-c", "config.yaml", ZANDREL_RENDERER="auto",
        PATH=f"{tmp_path}{os.pathsep}{os.environ['PATH']}", FAKE_SOFFICE_MODE="fail",
        FAKE_SOFFICE_RECORD=str(tmp_path / "calls.jsonl"),
    )
    assert "LibreOffice is converting" not in terminal
    assert "\r⏳ drawing slide 2/3" in terminal
