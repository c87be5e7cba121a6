"""ToImgApp.get_target_shapes_bbox_ratios on real decks."""
from __future__ import annotations

import pytest
from pptx import Presentation

from tests.helpers.decks import Box, DeckLayout, build_deck, corpus_deck_names

W, H = 12192000, 6858000  # 16:9 in EMU


@pytest.fixture
def app(to_img):
    return to_img.ToImgApp({})


def deck(tmp_path, *slides, width=W, height=H, name="deck.pptx"):
    return str(build_deck(tmp_path / name, DeckLayout(slides=list(slides), width=width, height=height)))


def found_line(count, keyword):
    return f"✅ 成功定位 {count} 個包含關鍵字 '{keyword}' 的目標物件！"


def not_found(keyword):
    return f"在投影片中找不到任何包含關鍵字 '{keyword}' 的物件！"


def python_pptx_ratios(path, slide_number, keyword):
    """The boxes computed straight from what python-pptx reports."""
    prs = Presentation(path)
    slide = prs.slides[slide_number - 1]
    sw, sh = prs.slide_width, prs.slide_height
    return [
        (s.left / sw, s.top / sh, s.width / sw, s.height / sh, idx)
        for idx, s in enumerate(slide.shapes)
        if s.has_text_frame and s.text_frame.text and keyword in s.text_frame.text
    ]


def test_picture_first_and_several_matches_in_collection_order(app, log, tmp_path):
    path = deck(
        tmp_path,
        [Box("text", 0, 0, 100000, 100000, text="other")],
        [
            Box("picture", 0, 0, 3000000, 2000000),
            Box("text", 1219200, 685800, 2438400, 1371600, text="crop_region"),
            Box("rect", 100, 100, 200, 200, color=(0, 255, 0)),
            Box("text", 5000000, 4000000, 1000000, 500000, text="see crop_region crop_region here"),
            Box("text", 0, 0, 500000, 500000, text="CROP_REGION"),
            Box("rect", 6000000, 100, 900000, 800000, text="nope"),
        ],
    )
    result = app.get_target_shapes_bbox_ratios(path, 2, "crop_region")
    assert result == python_pptx_ratios(path, 2, "crop_region")
    assert [box[4] for box in result] == [1, 3]
    assert result[0] == (1219200 / W, 685800 / H, 2438400 / W, 1371600 / H, 1)
    assert all(type(box) is tuple and len(box) == 5 for box in result)
    assert all(type(v) is float for box in result for v in box[:4])
    assert log.records == [("info", found_line(2, "crop_region"))]


def test_exact_ratios_of_a_1000_by_500_slide(app, log, tmp_path):
    # python-pptx refuses to set a slide this small, so the size goes into the XML.
    path = tmp_path / "small.pptx"
    build_deck(path, DeckLayout(slides=[[Box("text", 100, 50, 250, 125, text="crop_region")]]))
    prs = Presentation(path)
    prs.part._element.sldSz.set("cx", "1000")
    prs.part._element.sldSz.set("cy", "500")
    prs.save(path)
    prs = Presentation(path)
    assert (prs.slide_width, prs.slide_height) == (1000, 500)
    shape = prs.slides[0].shapes[0]

    result = app.get_target_shapes_bbox_ratios(pptx_path=str(path), slide_index=1, keyword="crop_region")
    assert result == [(0.1, 0.1, 0.25, 0.25, 0)]
    assert result == [(shape.left / prs.slide_width, shape.top / prs.slide_height,
                       shape.width / prs.slide_width, shape.height / prs.slide_height, 0)]


def test_shape_past_the_slide_edges_is_not_clamped(app, log, tmp_path):
    path = deck(tmp_path, [Box("text", W - 1000000, -500000, 3000000, H + 1000000, text="crop_region")])
    [(left, top, width, height, idx)] = app.get_target_shapes_bbox_ratios(path, 1, "crop_region")
    assert left + width > 1
    assert top < 0 and top + height > 1
    assert (left, top, width, height) == ((W - 1000000) / W, -500000 / H, 3000000 / W, (H + 1000000) / H)


def test_empty_keyword_matches_every_shape_with_text(app, log, tmp_path):
    path = deck(tmp_path, [
        Box("text", 0, 0, 100000, 100000, text=""),
        Box("text", 200000, 0, 100000, 100000, text="a"),
        Box("picture", 0, 0, 100000, 100000),
        Box("rect", 0, 0, 100000, 100000),
        Box("rect", 400000, 0, 100000, 100000, text="x y"),
    ])
    result = app.get_target_shapes_bbox_ratios(path, 1, "")
    assert [box[4] for box in result] == [1, 4]
    assert log.texts() == [found_line(2, "")]


@pytest.mark.parametrize("keyword", ["crop_region", "CROP_REGION", "Crop_region", " crop_region", "crop_region\n"])
def test_matching_is_exact_substring_and_case_sensitive(app, log, tmp_path, keyword):
    path = deck(tmp_path, [Box("text", 0, 0, 100000, 100000, text="xcrop_regiony")])
    if keyword == "crop_region":
        assert len(app.get_target_shapes_bbox_ratios(path, 1, keyword)) == 1
    else:
        with pytest.raises(ValueError) as err:
            app.get_target_shapes_bbox_ratios(path, 1, keyword)
        assert str(err.value) == not_found(keyword)
        assert log.records == []


def test_not_found_raises_with_nothing_logged(app, log, tmp_path):
    path = deck(tmp_path, [Box("picture", 0, 0, 100, 100), Box("text", 0, 0, 100000, 100000, text="other")], [])
    for slide in (1, 2):
        with pytest.raises(ValueError) as err:
            app.get_target_shapes_bbox_ratios(path, slide, "關鍵字")
        assert err.type is ValueError
        assert err.value.args == (not_found("關鍵字"),)
    assert log.records == []


def test_keyword_that_is_not_text_propagates_typeerror(app, log, tmp_path):
    path = deck(tmp_path, [Box("picture", 0, 0, 100, 100), Box("text", 0, 0, 100000, 100000, text="1")])
    with pytest.raises(TypeError) as err:
        app.get_target_shapes_bbox_ratios(path, 1, 1)
    with pytest.raises(TypeError) as expected:
        1 in "1"  # noqa: B015 - the interpreter's own message
    assert str(err.value) == str(expected.value)
    assert log.records == []


def test_matching_shape_without_geometry_propagates_typeerror(app, log, tmp_path):
    path = tmp_path / "nogeom.pptx"
    build_deck(path, DeckLayout(slides=[[Box("text", 0, 0, 100000, 100000, text="crop_region")]]))
    prs = Presentation(path)
    sp = prs.slides[0].shapes[0]._element
    sp.spPr.remove(sp.spPr.xfrm)
    prs.save(path)
    shape = Presentation(path).slides[0].shapes[0]
    assert shape.left is None
    expected = raised_by(lambda: shape.left / prs.slide_width)
    with pytest.raises(TypeError) as err:
        app.get_target_shapes_bbox_ratios(str(path), 1, "crop_region")
    assert str(err.value) == str(expected)
    assert log.records == []


def raised_by(fn):
    try:
        fn()
    except Exception as e:  # noqa: BLE001
        return e
    raise AssertionError("expected an exception")


@pytest.mark.parametrize("case", ["missing", "not a deck", "slide past the end"])
def test_python_pptx_errors_propagate_untouched(app, log, tmp_path, case):
    path = deck(tmp_path, [Box("text", 0, 0, 100000, 100000, text="crop_region")])
    slide = 1
    if case == "missing":
        path = str(tmp_path / "missing.pptx")
    elif case == "not a deck":
        path = str(tmp_path / "notes.pptx")
        (tmp_path / "notes.pptx").write_text("plain text")
    else:
        slide = 2
    expected = raised_by(lambda: Presentation(path).slides[slide - 1])
    got = raised_by(lambda: app.get_target_shapes_bbox_ratios(path, slide, "crop_region"))
    assert type(got) is type(expected)
    assert str(got) == str(expected)
    assert log.records == []


def test_presentation_is_opened_afresh_each_call(app, log, to_img, tmp_path, monkeypatch):
    path = deck(tmp_path, [Box("text", 0, 0, 100000, 100000, text="crop_region")])
    calls = []

    def counting(*args, **kwargs):
        calls.append((args, kwargs))
        return Presentation(*args, **kwargs)

    monkeypatch.setattr(to_img, "Presentation", counting)
    first = app.get_target_shapes_bbox_ratios(path, 1, "crop_region")
    second = app.get_target_shapes_bbox_ratios(path, 1, "crop_region")
    assert first == second and first is not second
    assert calls == [((path,), {})] * 2


def expected_for_empty_keyword(path, number):
    """(boxes, None) or (None, exception) as python-pptx itself gives them."""
    try:
        boxes = python_pptx_ratios(path, number, "")
    except Exception as e:  # noqa: BLE001 - mirrors whatever the deck does
        return None, e
    if not boxes:
        return None, ValueError(not_found(""))
    return boxes, None


@pytest.mark.parametrize("name", corpus_deck_names())
def test_powerpoint_decks_match_python_pptx(app, log, decks, name):
    path = str(decks / name)
    for number in range(1, len(Presentation(path).slides) + 1):
        del log.records[:]
        boxes, error = expected_for_empty_keyword(path, number)
        where = f"{name} slide {number}"
        if error is None:
            assert app.get_target_shapes_bbox_ratios(path, number, "") == boxes, where
            assert log.records == [("info", found_line(len(boxes), ""))], where
        else:
            with pytest.raises(Exception) as got:
                app.get_target_shapes_bbox_ratios(path, number, "")
            assert (got.type, str(got.value)) == (type(error), str(error)), where
            assert log.records == [], where


class NotFound(Exception):
    pass


@pytest.mark.parametrize("name, replacement, check", [
    ("len", lambda targets: "many", lambda result, log: log.texts() == [found_line("many", "crop_region")]),
    ("enumerate", lambda shapes: [(7, s) for s in shapes],
     lambda result, log: [box[4] for box in result] == [7]),
    ("ValueError", NotFound, None),
])
def test_built_ins_are_looked_up_in_the_module_first(app, log, to_img, tmp_path, monkeypatch, name, replacement,
                                                      check):
    path = deck(tmp_path, [Box("text", 0, 0, 100000, 100000, text="crop_region")])
    monkeypatch.setattr(to_img, name, replacement, raising=False)
    if check is None:
        with pytest.raises(NotFound, match=not_found("absent")):
            app.get_target_shapes_bbox_ratios(path, 1, "absent")
        return
    assert check(app.get_target_shapes_bbox_ratios(path, 1, "crop_region"), log)


def test_a_changed_shape_class_is_read_afresh(app, log, to_img, monkeypatch):
    """Attributes read from slots are remembered per class version: changing the class is seen at once."""

    class Shape:
        __slots__ = ("has_text_frame", "text_frame", "left", "top", "width", "height")

    class Frame:
        __slots__ = ("text",)

    shape, shape.text_frame = Shape(), Frame()
    shape.has_text_frame, shape.text_frame.text = True, "crop_region"
    shape.left, shape.top, shape.width, shape.height = 100, 50, 250, 125

    class Deck:
        slide_width, slide_height = 1000, 500

        class slides:
            def __class_getitem__(cls, index):
                return type("Slide", (), {"shapes": [shape]})

    monkeypatch.setattr(to_img, "Presentation", lambda path: Deck)
    assert app.get_target_shapes_bbox_ratios("deck.pptx", 1, "crop_region") == [(0.1, 0.1, 0.25, 0.25, 0)]
    Shape.left = property(lambda self: 500)
    assert app.get_target_shapes_bbox_ratios("deck.pptx", 1, "crop_region") == [(0.5, 0.1, 0.25, 0.25, 0)]
