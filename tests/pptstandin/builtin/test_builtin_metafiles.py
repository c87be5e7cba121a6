"""Pictures and OLE previews stored as Windows metafiles (EMF, WMF) are drawn, not left out."""

import struct

import pytest
from pptx.util import Inches

from pptstandin.builtin.paint import metafile

from tests.helpers.decks import colour_bbox
from tests.helpers.rendering import assert_box, new_deck, px_box, render

RED = (255, 0, 0)
BOX = (Inches(2), Inches(2), Inches(4), Inches(2))


def emf_record(kind, *fields, fmt=None):
    body = struct.pack(fmt or f"<{len(fields)}I", *fields)
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf_left_half_red(emf_plus_twice=False, pen=0x80000008):
    """A 200 x 100 px EMF whose left half is a red rectangle and right half is empty; the
    rectangle is outlined with stock object ``pen`` (the null pen unless told).

    With ``emf_plus_twice``, it also holds two EMF+ headers, as some office files do, which
    readers of EMF+ refuse."""
    body = [
        emf_record(39, 1, 0, 0x0000FF, 0),  # CREATEBRUSHINDIRECT 1: solid, COLORREF red
        emf_record(37, 1),  # SELECTOBJECT the brush
        emf_record(37, pen),  # SELECTOBJECT a stock pen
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
    monkeypatch.setattr(metafile, "_library", lambda: (None, Exception))
    emf = tmp_path / "drawing.emf"
    emf.write_bytes(emf_left_half_red())
    prs, slide = new_deck()
    slide.shapes.add_picture(str(emf), *BOX)

    image = render(tmp_path, prs)

    assert colour_bbox(image, RED, tolerance=30) is None
    assert renderer_warnings() == ["slide 1: 1 picture left out (EMF/WMF: metafile-render is not installed)"]


@pytest.mark.parametrize("pen, outlined", [(0x80000008, False), (0x80000007, True)])  # null pen, black pen
def test_stock_pens_outline_as_their_numbers_say(tmp_path, pen, outlined):
    emf = tmp_path / "drawing.emf"
    emf.write_bytes(emf_left_half_red(pen=pen))
    prs, slide = new_deck()
    slide.shapes.add_picture(str(emf), *BOX)

    image = render(tmp_path, prs)

    left, top, right, bottom = px_box(*BOX)
    # a hairline outline comes out half a pixel wide: red and white darkened to at most 160
    darkest_red = image.getchannel("R").crop((left - 2, top - 2, right + 2, bottom + 2)).getextrema()[0]
    assert (darkest_red < 160) == outlined, darkest_red
    assert colour_bbox(image, RED, tolerance=30) is not None


def wmf_record(function, *params, fmt=None):
    body = struct.pack(fmt or f"<{len(params)}h", *params)
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


def placeable_wmf(bounds, records):
    """A placeable WMF with bounding box ``bounds`` (left, top, right, bottom) at 1000 units per inch."""
    records = b"".join(records) + wmf_record(0x0000)
    words = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, *bounds, 1000, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", words):
        checksum ^= word
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(records)) // 2, 2, 8, 0)
    return words + struct.pack("<H", checksum) + header + records


def test_wmf_with_its_own_window_lands_in_its_box(tmp_path):
    """Its window starts at a negative corner and its y axis runs up, as clip art's often do:
    the red rectangle, the window's upper left quarter, is drawn over the box's upper left."""
    wmf = tmp_path / "clipart.wmf"
    wmf.write_bytes(placeable_wmf((-1000, -500, 1000, 500), [
        wmf_record(0x020B, 500, -1000),  # SETWINDOWORG y, x: the upper left corner
        wmf_record(0x020C, -1000, 2000),  # SETWINDOWEXT y, x: y runs up
        wmf_record(0x02FC, 0, 0x00FF, 0, 0, fmt="<HIHH"),  # CREATEBRUSHINDIRECT: solid red (object 0)
        wmf_record(0x012D, 0),  # SELECTOBJECT the brush
        wmf_record(0x02FA, 5, 0, 0, 0, fmt="<HhhI"),  # CREATEPENINDIRECT: the null pen (object 1)
        wmf_record(0x012D, 1),  # SELECTOBJECT the pen
        wmf_record(0x041B, 0, 0, 500, -1000),  # RECTANGLE bottom, right, top, left
    ]))
    prs, slide = new_deck()
    slide.shapes.add_picture(str(wmf), *BOX)

    image = render(tmp_path, prs)

    left, top, right, bottom = px_box(*BOX)
    assert_box(colour_bbox(image, RED, tolerance=30), (left, top, (left + right) / 2, (top + bottom) / 2))
