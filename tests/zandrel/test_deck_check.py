"""Decks named for what they are: a file that is not a .pptx the run can read
ends the run before it starts, in one line saying what the file is and what
to do, with status 1 and nothing written."""
from __future__ import annotations

import struct
import zipfile

import pytest
from msoffcrypto.format.ooxml import OOXMLFile
from PIL import Image

from zandrel.deck_check import deck_problem

from tests.helpers.decks import Box, DeckLayout, build_deck
from tests.helpers.doubles import err_lines, run_zandrel

CONVERT = "soffice --headless --convert-to pptx"


def marked_deck(path):
    return build_deck(path, DeckLayout(slides=[[Box("text", 400000, 400000, 2000000, 1000000, "crop_region")]]))


def encrypted_deck(path):
    plain = path.with_name("plain.tmp")
    marked_deck(plain)
    with open(plain, "rb") as source, open(path, "wb") as out:
        OOXMLFile(source).encrypt("secret", out)
    plain.unlink()


def pdf_file(path):
    Image.new("RGB", (40, 30), "white").save(path, "PDF")


def odp_file(path):
    """The smallest OpenDocument presentation: its mimetype first and stored, then its content."""
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("mimetype", "application/vnd.oasis.opendocument.presentation", zipfile.ZIP_STORED)
        archive.writestr("content.xml", '<?xml version="1.0"?><office:document-content '
                         'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"/>')


END, FREE, FAT_SECTOR, NO_STREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF


def _ole_entry(name, kind, child, start, size):
    encoded = (name + "\0").encode("utf-16-le") if name else b""
    return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, 1, NO_STREAM, NO_STREAM, child)
            + bytes(16 + 4 + 16) + struct.pack("<IQ", start, size))


def ppt_file(path):
    """An OLE compound file (version 3) holding one 4 KiB stream "PowerPoint
    Document", as the old binary format keeps its slides."""
    header = (bytes.fromhex("d0cf11e0a1b11ae1") + bytes(16)
              + struct.pack("<HHHHH6xIIIIIIIII", 0x3E, 3, 0xFFFE, 9, 6, 0, 1, 1, 0, 4096, END, 0, END, 0)
              + struct.pack("<I", 0) + struct.pack("<I", FREE) * 108)
    fat = struct.pack("<128I", FAT_SECTOR, END, *range(3, 10), END, *([FREE] * 118))
    directory = (_ole_entry("Root Entry", 5, 1, END, 0) + _ole_entry("PowerPoint Document", 2, NO_STREAM, 2, 4096)
                 + _ole_entry("", 0, NO_STREAM, 0, 0) * 2)
    path.write_bytes(header + fat + directory + bytes(4096))


CASES = [
    ("locked.pptx", encrypted_deck, [], "'locked.pptx' is password-protected; save a copy without a password"),
    ("empty.pptx", lambda p: p.write_bytes(b""), [], "'empty.pptx' is empty (0 bytes); it holds no presentation"),
    ("report.pptx", pdf_file, [],
     "'report.pptx' is a PDF document, not a PowerPoint presentation; use the .pptx it was made from"),
    ("talk.odp", odp_file, ["--deck", "talk.odp"],
     f"'talk.odp' is an OpenDocument presentation, which is not read; convert it with: {CONVERT} talk.odp"),
    ("talk.ppt", ppt_file, ["--deck", "talk.ppt"],
     f"'talk.ppt' is a PowerPoint 97-2003 presentation, which is not read; convert it with: {CONVERT} talk.ppt"),
    ("my talk.ppt", ppt_file, [],
     "no .pptx deck in '.', but 1 deck(s) in a format that is not read (PowerPoint 97-2003 or OpenDocument): "
     f"my talk.ppt; convert with: {CONVERT} 'my talk.ppt'"),
]


@pytest.mark.parametrize("name, make, args, reason", CASES, ids=[c[0] + (" named" if c[2] else "") for c in CASES])
def test_a_deck_that_cannot_be_read_is_named_in_one_line(tmp_path, name, make, args, reason):
    make(tmp_path / name)
    (tmp_path / "config.yaml").write_text("config:\n  scale_width: 480\n", encoding="utf-8")
    before = sorted(p.name for p in tmp_path.iterdir())
    proc = run_zandrel(tmp_path, *args, "to-img", "-c", "config.yaml")
    assert (proc.returncode, err_lines(proc)[-1]) == (1, f"Error: {reason}"), proc.stderr
    assert "Package not found" not in proc.stderr and "Traceback" not in proc.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == before  # nothing written


def test_the_conversion_named_for_a_folder_covers_every_deck_found(tmp_path):
    ppt_file(tmp_path / "a.pps")
    odp_file(tmp_path / "b.odp")
    proc = run_zandrel(tmp_path, "to-img")
    assert proc.returncode == 1
    assert err_lines(proc)[-1] == (
        "Error: no .pptx deck in '.', but 2 deck(s) in a format that is not read (PowerPoint 97-2003 or "
        f"OpenDocument): a.pps, b.odp; convert with: {CONVERT} a.pps b.odp"
    )


@pytest.mark.parametrize("make, reason", [
    (marked_deck, None),
    (lambda p: zipfile.ZipFile(p, "w").writestr("a.txt", "x"),
     "'x.pptx' is a zip archive, not a PowerPoint presentation (.pptx)"),
    (lambda p: p.write_text("hello", encoding="utf-8"),
     "'x.pptx' is not a PowerPoint presentation: a .pptx deck is a zip archive, and this file is not one"),
    (lambda p: p.mkdir(), "'x.pptx' is a folder, not a presentation"),
])
def test_deck_problem_leaves_real_decks_alone(tmp_path, make, reason):
    path = tmp_path / "x.pptx"
    make(path)
    assert deck_problem(str(path)) == (reason and reason.replace("'x.pptx'", f"'{path}'"))
