"""A deck's links to content outside itself: followed by neither renderer, unless local files are allowed."""
from __future__ import annotations

import gzip
import logging
import os
import shutil
import subprocess
import zipfile
from pathlib import Path

import comtypes.client
import pytest
from PIL import Image
from pptx import Presentation
from pptx.dml.color import RGBColor
from pptx.enum.shapes import MSO_SHAPE

from pptstandin.deck import links as external
from pptstandin.settings import LINKS_ENV

from tests.helpers.decks import colour_bbox
from tests.helpers.doubles import ZANDREL_SCRIPT
from tests.helpers.linked_decks import GREY, KINDS, MAGENTA, Listener, WatchedFifo, linked_deck, png

GREEN, BLUE = (0, 200, 0), (0, 0, 230)
RENDERERS = [
    pytest.param("libreoffice", marks=pytest.mark.skipif(shutil.which("soffice") is None,
                                                          reason="LibreOffice (soffice) is not installed")),
    "builtin",
]


@pytest.fixture
def listener():
    server = Listener()
    yield server
    server.close()


def export_all(deck, count, folder, width=320):
    """Every slide of ``deck`` through the stand-in, as the product exports them; returns the images."""
    app = comtypes.client.CreateObject("PowerPoint.Application")
    try:
        presentation = app.Presentations.Open(str(deck))
        images = []
        for number in range(1, count + 1):
            target = folder / f"slide{number}.png"
            presentation.Slides(number).Export(str(target), "PNG", ScaleWidth=width)
            with Image.open(target) as image:
                images.append(image.convert("RGB"))
        presentation.Close()
    finally:
        app.Quit()
    return images


def link_warnings(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING and ": linked " in r.getMessage()]


@pytest.mark.parametrize("renderer", RENDERERS)
def test_no_renderer_follows_a_link_by_default(tmp_path, monkeypatch, caplog, listener, renderer):
    monkeypatch.setenv("ZANDREL_RENDERER", renderer)
    monkeypatch.delenv(LINKS_ENV, raising=False)
    folder, elsewhere = tmp_path / "deck", tmp_path / "elsewhere"
    folder.mkdir()
    elsewhere.mkdir()
    watched = [WatchedFifo(folder / "inside.png"), WatchedFifo(elsewhere / "outside.png")]
    targets = {"file inside": "inside.png", "file outside": (elsewhere / "outside.png").as_uri()}
    slides = [(kind, target) for kind in KINDS for target in targets.values()]
    slides += [(kind, listener.url(f"{n}.png")) for n, kind in enumerate(KINDS)]
    deck = linked_deck(folder / "linked.pptx", slides)
    caplog.set_level(logging.WARNING)
    try:
        images = export_all(deck, len(slides), tmp_path)
    finally:
        for fifo in watched:
            fifo.close()

    assert listener.connections == 0, listener.requests
    assert [fifo.opened for fifo in watched] == [0, 0]
    assert [n for n, image in enumerate(images, 1) if colour_bbox(image, MAGENTA, tolerance=30)] == []
    # What a VML drawing holds itself (its object's preview) is still drawn.
    assert all(colour_bbox(image, GREY, tolerance=10) for image, (kind, _) in zip(images, slides)
               if kind == "VML picture")
    warnings = link_warnings(caplog)
    for number, (kind, target) in enumerate(slides, 1):
        name = target.rsplit("/", 1)[-1]
        noun = {"SVG picture": "image", "VML picture": "picture"}.get(kind, kind)
        mine = [w for w in warnings if w.startswith(f"slide {number}: ")]
        assert len(mine) == 1, (number, warnings)
        assert mine[0].startswith(f"slide {number}: linked {noun} '{name}'")
        assert mine[0].endswith("not drawn: external links are not followed")


@pytest.mark.parametrize("renderer", RENDERERS)
def test_local_setting_follows_files_but_never_the_network(tmp_path, monkeypatch, caplog, listener, renderer):
    monkeypatch.setenv("ZANDREL_RENDERER", renderer)
    monkeypatch.setenv(LINKS_ENV, "local")
    folder, elsewhere = tmp_path / "deck", tmp_path / "elsewhere"
    folder.mkdir()
    elsewhere.mkdir()
    (elsewhere / "green.png").write_bytes(png(GREEN))
    (folder / "blue.png").write_bytes(png(BLUE))
    slides = [
        ("picture", (elsewhere / "green.png").as_uri()),
        ("picture", "blue.png"),
        ("picture", listener.url("net.png")),
        ("picture", f"file://127.0.0.1:{listener.port}/host.png"),
        ("SVG picture", listener.url("svg.png")),
        ("picture", (elsewhere / "fifo.png").as_uri()),  # local, but no file: it would block its reader
    ]
    deck = linked_deck(folder / "linked.pptx", slides)
    caplog.set_level(logging.WARNING)
    fifo = WatchedFifo(elsewhere / "fifo.png")
    try:
        images = export_all(deck, len(slides), tmp_path)
    finally:
        fifo.close()

    assert colour_bbox(images[0], GREEN, tolerance=30) is not None
    assert colour_bbox(images[1], BLUE, tolerance=30) is not None
    assert listener.connections == 0, listener.requests
    assert all(colour_bbox(image, MAGENTA, tolerance=30) is None for image in images)
    assert link_warnings(caplog) == [
        "slide 3: linked picture 'net.png' not drawn: network links are not followed",
        "slide 4: linked picture 'host.png' not drawn: network links are not followed",
        "slide 5: linked image 'svg.png' in SVG picture 'linked260.svg' not drawn: network links are not followed",
        "slide 6: linked picture 'fifo.png' not drawn: the linked file is missing or not a regular file",
    ]
    assert fifo.opened == 0


@pytest.mark.parametrize(
    "target, expected",
    [
        ("file:///srv/pics/a%20b.png", "/srv/pics/a b.png"),
        ("file://localhost/srv/a.png", "/srv/a.png"),
        ("a.png", "DECK/a.png"),
        ("..\\pics\\a.png", "DECK/../pics/a.png"),
        ("/srv/a.png", "/srv/a.png"),
        ("http://127.0.0.1/a.png", None),
        ("HTTPS://example.invalid/a.png", None),
        ("file://server/share/a.png", None),
        ("file:////server/share/a.png", None),
        ("\\\\server\\share\\a.png", None),
        ("//server/share/a.png", None),
        ("smb://server/a.png", None),
        ("", None),
    ],
)
def test_which_targets_are_local_files(target, expected):
    found = external.local_path(target, Path("DECK"))
    assert (None if found is None else found.as_posix()) == expected


SVG_CASES = {
    "image href": '<image href="http://127.0.0.1:9/a.png"/><image xlink:href="file:///etc/passwd"/>',
    "relative": '<image href="secret.png"/>',
    "style sheet": '<style>@import url(http://127.0.0.1:9/s.css); rect { fill: url("file:///x.png") }</style>',
    "style attribute": '<rect style="fill:url(http://127.0.0.1:9/p.png)"/>',
    "foreign object": '<foreignObject><img xmlns="http://www.w3.org/1999/xhtml" src="http://127.0.0.1:9/i.png"/>'
                      "</foreignObject>",
    "xml:base": '<g xml:base="http://127.0.0.1:9/"><use href="#kept"/></g>',
}


def package_with_svg(path, body, prolog="", part="ppt/media/pic.svg", pack=bytes):
    """A minimal package: one SVG part related (as a picture) to one slide part;
    ``pack`` turns its text into the part's bytes."""
    svg = (f'{prolog}<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">'
           f'<linearGradient id="kept"/><rect fill="url(#kept)"/>'
           f'<image href="data:image/png;base64,iVBORw0KGgo="/>{body}</svg>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"'
            f' Target="../{part[4:]}"/></Relationships>')
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("ppt/slides/slide1.xml", "<sld/>")
        archive.writestr("ppt/slides/_rels/slide1.xml.rels", rels)
        archive.writestr(part, pack(svg.encode()))
    return path


@pytest.mark.parametrize("policy", ["off", "local"])
@pytest.mark.parametrize("case", SVG_CASES)
def test_outside_references_are_removed_from_svg_parts(tmp_path, case, policy):
    source = package_with_svg(tmp_path / "in.pptx", SVG_CASES[case],
                              prolog='<?xml-stylesheet href="http://127.0.0.1:9/x.css"?>')
    links = external.read_links(source, policy)
    assert links.needs_copy
    assert links.messages_for("/ppt/slides/slide1.xml")  # the slide says what it loses
    links.write_copy(source, tmp_path / "out.pptx")
    with zipfile.ZipFile(tmp_path / "out.pptx") as archive:
        svg = archive.read("ppt/media/pic.svg").decode()
        assert archive.read("ppt/slides/slide1.xml") == b"<sld/>"
    assert "127.0.0.1" not in svg and "xml-stylesheet" not in svg
    assert "url(#kept)" in svg and "data:image/png" in svg
    if policy == "off":
        assert "file:" not in svg and "secret.png" not in svg


@pytest.mark.parametrize("pack", [bytes, gzip.compress], ids=["plain", "gzipped"])
def test_svg_under_a_picture_name_is_found_by_its_bytes(tmp_path, pack):
    # Office programs tell a picture's format from its bytes: an SVG named .png is drawn as SVG.
    source = package_with_svg(tmp_path / "in.pptx", SVG_CASES["image href"], part="ppt/media/pic.png", pack=pack)
    links = external.read_links(source, "off")
    links.write_copy(source, tmp_path / "out.pptx")
    with zipfile.ZipFile(tmp_path / "out.pptx") as archive:
        svg = archive.read("ppt/media/pic.png").decode()
    assert "<svg" in svg and "127.0.0.1" not in svg and "file:" not in svg
    assert links.messages_for("/ppt/slides/slide1.xml") == [
        "linked image 'a.png' in SVG picture 'pic.png' not drawn: external links are not followed",
        "linked image 'passwd' in SVG picture 'pic.png' not drawn: external links are not followed",
    ]


@pytest.mark.filterwarnings("ignore:Duplicate name")
def test_entities_and_unreadable_parts_leave_nothing_to_follow(tmp_path):
    prolog = '<!DOCTYPE svg [<!ENTITY e SYSTEM "http://127.0.0.1:9/e">]>'
    source = package_with_svg(tmp_path / "in.pptx", "<text>&e;</text>", prolog=prolog)
    with zipfile.ZipFile(source, "a") as archive:
        archive.writestr("ppt/slides/_rels/slide2.xml.rels", "<Relationships><broken")
        # A second entry of the same name: whichever one a reader takes must be harmless.
        archive.writestr("ppt/slides/_rels/slide1.xml.rels",
                         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                         'relationships/image" Target="http://127.0.0.1:9/dup.png" TargetMode="External"/>'
                         '</Relationships>')
    links = external.read_links(source, "off")
    links.write_copy(source, tmp_path / "out.pptx")
    with zipfile.ZipFile(tmp_path / "out.pptx") as archive:
        texts = [archive.read(info).decode() for info in archive.infolist()]
    assert not any("127.0.0.1" in text or "ENTITY" in text or "<broken" in text for text in texts)
    assert links.messages_for("/ppt/slides/slide1.xml") == [
        "linked picture 'dup.png' not drawn: external links are not followed"
    ]


def test_a_bad_setting_is_one_line(tmp_path):
    deck = linked_deck(tmp_path / "deck.pptx", [("picture", "x.png")])
    env = dict(os.environ, ZANDREL_RENDERER="builtin", ZANDREL_EXTERNAL_LINKS="yes", PYTHONIOENCODING="utf-8")
    env.pop("PYCLI_DEBUG", None)
    proc = subprocess.run([ZANDREL_SCRIPT, "to-img"], cwd=deck.parent, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, encoding="utf-8", timeout=120)
    assert proc.returncode == 1
    assert proc.stderr.strip().splitlines()[-1].endswith(
        "ZANDREL_EXTERNAL_LINKS must be one of off, local; got 'yes'")
    assert "Traceback" not in proc.stderr


@pytest.mark.parametrize("renderer", RENDERERS)
def test_the_command_says_which_slide_loses_what(tmp_path, listener, renderer):
    deck = linked_deck(tmp_path / "deck.pptx", [("picture", listener.url("logo.png"))])
    prs = Presentation(deck)
    marker = prs.slides[0].shapes.add_shape(MSO_SHAPE.RECTANGLE, 0, 0, prs.slide_width, prs.slide_height)
    marker.fill.background()
    marker.line.color.rgb = RGBColor(0, 0, 0)
    marker.text_frame.text = "crop_region"
    prs.save(deck)
    env = dict(os.environ, ZANDREL_RENDERER=renderer, PYTHONIOENCODING="utf-8")
    for name in ("PYCLI_DEBUG", LINKS_ENV):
        env.pop(name, None)
    proc = subprocess.run([ZANDREL_SCRIPT, "to-img"], cwd=tmp_path, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, encoding="utf-8", timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert "slide 1: linked picture 'logo.png' not drawn: external links are not followed" in proc.stderr
    assert listener.connections == 0
    with Image.open(tmp_path / "img" / "img1_slide1.gif") as gif:
        assert colour_bbox(gif.convert("RGB"), MAGENTA, tolerance=30) is None


def rels(*items):
    """A relationships part of (type word, target, is external) items."""
    mode = ' TargetMode="External"'
    body = "".join(
        f'<Relationship Id="rId{n}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{kind}"'
        f' Target="{target}"{mode if external else ""}/>'
        for n, (kind, target, external) in enumerate(items, 1)
    )
    return f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{body}</Relationships>'


def test_a_slide_answers_for_what_it_shows_through_its_layout_master_and_charts(tmp_path):
    layouts, masters = "ppt/slideLayouts/_rels", "ppt/slideMasters/_rels"
    parts = {
        "ppt/slides/_rels/slide1.xml.rels": rels(("slideLayout", "../slideLayouts/slideLayout1.xml", False),
                                                 ("chart", "../charts/chart1.xml", False),
                                                 ("slide", "slide2.xml", False),
                                                 ("hyperlink", "http://127.0.0.1:9/page", True)),
        "ppt/slides/_rels/slide2.xml.rels": rels(("image", "http://127.0.0.1:9/two.png", True)),
        f"{layouts}/slideLayout1.xml.rels": rels(("slideMaster", "../slideMasters/slideMaster1.xml", False)),
        f"{layouts}/slideLayout2.xml.rels": rels(("image", "file:///srv/other-layout.png", True)),
        f"{masters}/slideMaster1.xml.rels": rels(("slideLayout", "../slideLayouts/slideLayout2.xml", False),
                                                 ("image", "file:///srv/logo.png", True)),
        "ppt/charts/_rels/chart1.xml.rels": rels(("package", "file:///C:/data/book.xlsx", True)),
    }
    source = tmp_path / "in.pptx"
    with zipfile.ZipFile(source, "w") as archive:
        for name, text in parts.items():
            archive.writestr(name, text)
    links = external.read_links(source, "off")
    assert sorted(links.messages_for("/ppt/slides/slide1.xml")) == [
        "linked chart data 'book.xlsx' not drawn: external links are not followed",
        "linked picture 'logo.png' not drawn: external links are not followed",
    ]
    links.write_copy(source, tmp_path / "out.pptx")
    with zipfile.ZipFile(tmp_path / "out.pptx") as archive:
        texts = {info.filename: archive.read(info).decode() for info in archive.infolist()}
    assert not any("External" in text or "127.0.0.1" in text for text in texts.values())
    assert "../slideLayouts/slideLayout1.xml" in texts["ppt/slides/_rels/slide1.xml.rels"]


VML = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office">'
       '<v:shape id="s1" href="http://127.0.0.1:9/page" style="width:10pt"><v:fill src="http://127.0.0.1:9/fill.png"/>'
       '<v:stroke src="file:///srv/stroke.png"/><v:imagedata o:relid="rId1" o:href="file:///srv/a.png" '
       'src="http://127.0.0.1:9/a.png"/><v:textbox><div>one<br>two</div></v:textbox></v:shape></xml>')


@pytest.mark.parametrize("part", ["ppt/drawings/vmlDrawing1.vml", "ppt/drawings/legacy.bin"],
                         ids=["by its name", "by its relationship"])
@pytest.mark.parametrize("policy", ["off", "local"])
def test_outside_references_are_removed_from_vml_drawings(tmp_path, part, policy):
    # Office's VML is often not well-formed (an open <br>): it is read leniently, as LibreOffice reads it.
    source = tmp_path / "in.pptx"
    with zipfile.ZipFile(source, "w") as archive:
        archive.writestr("ppt/slides/slide1.xml", "<sld/>")
        archive.writestr("ppt/slides/_rels/slide1.xml.rels", rels(("vmlDrawing", f"../{part[4:]}", False)))
        archive.writestr(part, VML)
        archive.writestr(f"ppt/drawings/_rels/{part.rsplit('/', 1)[1]}.rels", rels(("image", "../media/a.png", False)))
    links = external.read_links(source, policy)
    links.write_copy(source, tmp_path / "out.pptx")
    with zipfile.ZipFile(tmp_path / "out.pptx") as archive:
        vml = archive.read(part).decode()
    assert "127.0.0.1" not in vml and "file:" not in vml
    assert 'o:relid="rId1"' in vml and "two" in vml  # the embedded picture and the text stay
    reason = "external links are not followed" if policy == "off" else None
    name = part.rsplit("/", 1)[1]
    assert sorted(links.messages_for("/ppt/slides/slide1.xml")) == sorted(
        f"linked picture '{shown}' in VML drawing '{name}' not drawn: "
        f"{reason or ('network links are not followed' if net else 'the linked file is missing or not a regular file')}"
        for shown, net in [("fill.png", True), ("stroke.png", False), ("a.png", False), ("a.png", True)]
    )


@pytest.mark.parametrize("renderer", RENDERERS)
def test_a_package_level_link_neither_reaches_out_nor_ends_the_run(tmp_path, monkeypatch, listener, renderer):
    # LibreOffice 7.4 aborts (signal 6) on a deck whose own relationships link its properties outside.
    monkeypatch.setenv("ZANDREL_RENDERER", renderer)
    monkeypatch.delenv(LINKS_ENV, raising=False)
    deck = linked_deck(tmp_path / "deck.pptx", [("picture", "x.png")])
    prs = Presentation(deck)
    prs.part.package.relate_to(listener.url("props.xml"), "http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/custom-properties", is_external=True)
    prs.save(deck)
    with zipfile.ZipFile(deck) as archive:
        assert listener.url("props.xml") in archive.read("_rels/.rels").decode()
    [image] = export_all(deck, 1, tmp_path)
    assert image.size[0] == 320
    assert listener.connections == 0
