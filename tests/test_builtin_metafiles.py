"""Pictures and OLE previews stored as Windows metafiles (EMF, WMF) are drawn, not left out."""

import struct
import sys

import pytest

if sys.platform == "win32":
    pytest.skip("the PowerPoint stand-in exists off Windows only", allow_module_level=True)

from pptx.util import Inches  # noqa: E402

from pptstandin.drawing import metafile  # noqa: E402

from decks import colour_bbox  # noqa: E402
from test_builtin_renderer import assert_box, new_deck, px_box, render  # noqa: E402

RED = (255, 0, 0)
BOX = (Inches(2), Inches(2), Inches(4), Inches(2))


def emf_record(kind, *fields, fmt=None):
    body = struct.pack(fmt or f"<{len(fields)}I", *fields)
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf_left_half_red(emf_plus_twice=False):
    """A 200 x 100 px EMF whose left half is a red rectangle and right half is empty.

    With ``emf_plus_twice``, it also holds two EMF+ headers, as some office files do, which
    readers of EMF+ refuse."""
    body = [
        emf_record(39, 1, 0, 0x0000FF, 0),  # CREATEBRUSHINDIRECT 1: solid, COLORREF red
        emf_record(37, 1),  # SELECTOBJECT the brush
        emf_record(37, 0x80000008),  # SELECTOBJECT the stock null pen
        emf_record(43, 0, 0, 100, 100, fmt="<4i"),  # RECTANGLE
    ]
    if emf_plus_twice:
        header = struct.pack("<HHII", 0x4001, 1, 28, 16) + struct.pack("<IIII", 0xDBC01002, 1, 96, 96)
        comment = emf_record(70, len(header) + 4, 0x2B464D45) + header
        comment = struct.pack("<II", 70, len(comment)) + comment[8:]
        body = [comment, comment] + body
    eof = emf_record(14, 0, 16, 20)
    records = body + [eof]
    size = 88
    total = size + sum(len(r) for r in records)
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii", 1, size, 0, 0, 199, 99, 0, 0, 5000, 2500, 0x464D4520, 0x10000,
        total, len(records) + 1, 2, 0, 0, 0, 0, 1000, 500, 250, 125,
    )
    return header + b"".join(records)


@pytest.mark.parametrize("holder", ["picture", "OLE object"])
@pytest.mark.parametrize("emf_plus_twice", [False, True])
def test_metafile_picture_is_drawn_over_its_box(tmp_path, renderer_warnings, holder, emf_plus_twice):
    emf = tmp_path / "drawing.emf"
    emf.write_bytes(emf_left_half_red(emf_plus_twice))
    prs, slide = new_deck()
    if holder == "picture":
        slide.shapes.add_picture(str(emf), *BOX)
    else:
        workbook = tmp_path / "book.xlsx"
        workbook.write_bytes(b"not really a workbook")
        slide.shapes.add_ole_object(str(workbook), "Excel.Sheet.12", *BOX, icon_file=str(emf))

    image = render(tmp_path, prs)

    left, top, right, bottom = px_box(*BOX)
    assert_box(colour_bbox(image, RED, tolerance=30), (left, top, (left + right) / 2, bottom))
    assert renderer_warnings() == []


def test_metafile_it_cannot_read_is_named_in_a_warning(tmp_path, renderer_warnings):
    emf = tmp_path / "broken.emf"
    emf.write_bytes(emf_left_half_red()[:88] + b"\0" * 40)  # the header, then no records
    prs, slide = new_deck()
    slide.shapes.add_picture(str(emf), *BOX)

    render(tmp_path, prs)

    assert any("picture" in message and "EMF/WMF" in message for message in renderer_warnings())


def test_without_the_library_metafiles_are_left_out_with_a_warning(tmp_path, renderer_warnings, monkeypatch):
    monkeypatch.setattr(metafile, "render_metafile", None)
    emf = tmp_path / "drawing.emf"
    emf.write_bytes(emf_left_half_red())
    prs, slide = new_deck()
    slide.shapes.add_picture(str(emf), *BOX)

    image = render(tmp_path, prs)

    assert colour_bbox(image, RED, tolerance=30) is None
    assert renderer_warnings() == ["slide 1: 1 picture left out (EMF/WMF: metafile-render is not installed)"]
