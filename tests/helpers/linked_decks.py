"""Decks that link content outside themselves, and the watchers that see whether it was fetched.

- ``linked_deck(path, slides)`` builds a deck of one slide per (kind, target):
  a linked picture, a linked OLE object (with an embedded preview), a linked
  video (with an embedded poster), an embedded SVG picture whose ``<image>``
  names the target, or a legacy OLE object pictured by its VML drawing, whose
  ``v:imagedata`` names the target (``src`` and ``o:href``) beside its embedded preview.
- ``Listener`` is a loopback HTTP server started by the test that counts the
  connections it accepts and answers every request with a magenta PNG.
- ``WatchedFifo`` is a FIFO standing at a linked file's path: whatever opens it
  to read is seen (a writer can then open it), and is fed the magenta PNG.
"""
from __future__ import annotations

import io
import os
import socket
import threading
import time
from pathlib import Path

from PIL import Image
from pptx import Presentation
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.opc.package import Part
from pptx.opc.packuri import PackURI
from pptx.oxml.ns import qn
from pptx.util import Emu

MAGENTA = (255, 0, 255)
GREY = (128, 128, 128)
KINDS = ("picture", "OLE object", "video", "SVG picture", "VML picture")
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def png(colour, size=(64, 48)) -> bytes:
    buffer = io.BytesIO()
    Image.new("RGB", size, colour).save(buffer, format="PNG")
    return buffer.getvalue()


def _box(prs):
    w, h = prs.slide_width, prs.slide_height
    return Emu(w // 8), Emu(h // 8), Emu(w * 3 // 4), Emu(h * 3 // 4)


def _linked_picture(slide, prs, target):
    picture = slide.shapes.add_picture(io.BytesIO(png(GREY)), *_box(prs))
    rid = slide.part.relate_to(target, RT.IMAGE, is_external=True)
    blip = picture._element.find(".//" + qn("a:blip"))
    del blip.attrib[qn("r:embed")]
    blip.set(qn("r:link"), rid)


def _linked_ole(slide, prs, target):
    # A graphic frame holding a linked OLE object; its preview is an embedded grey picture.
    holder = slide.shapes.add_picture(io.BytesIO(png(GREY)), *_box(prs))
    preview_rid = holder._element.find(".//" + qn("a:blip")).get(qn("r:embed"))
    rid = slide.part.relate_to(target, RT.OLE_OBJECT, is_external=True)
    x, y, cx, cy = _box(prs)
    xml = f"""<p:graphicFrame xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"
 xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="{R_NS}">
 <p:nvGraphicFramePr><p:cNvPr id="90" name="Linked object"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>
 <p:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></p:xfrm>
 <a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/presentationml/2006/ole">
  <p:oleObj name="Image" r:id="{rid}" imgW="640" imgH="480" progId="Paint.Picture">
   <p:link updateAutomatic="1"/>
   <p:pic><p:nvPicPr><p:cNvPr id="0" name=""/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>
    <p:blipFill><a:blip r:embed="{preview_rid}"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>
    <p:spPr><a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>
     <a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>
  </p:oleObj></a:graphicData></a:graphic></p:graphicFrame>"""
    from lxml import etree

    tree = holder._element.getparent()
    tree.replace(holder._element, etree.fromstring(xml))


def _linked_video(slide, prs, target):
    poster = slide.shapes.add_picture(io.BytesIO(png(GREY)), *_box(prs))
    rid = slide.part.relate_to(target, RT.VIDEO, is_external=True)
    media_rid = slide.part.relate_to(target, "http://schemas.microsoft.com/office/2007/relationships/media",
                                     is_external=True)
    nv_pr = poster._element.find(".//" + qn("p:nvPr"))
    from lxml import etree

    nv_pr.append(etree.fromstring(f'<a:videoFile xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                                  f'xmlns:r="{R_NS}" r:link="{rid}"/>'))
    nv_pr.append(etree.fromstring(
        f'<p:extLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:ext '
        f'uri="{{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}}"><p14:media '
        f'xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main" xmlns:r="{R_NS}" '
        f'r:link="{media_rid}"/></p:ext></p:extLst>'))


def _svg_picture(slide, prs, target):
    picture = slide.shapes.add_picture(io.BytesIO(png(GREY)), *_box(prs))
    svg = (
        '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
        'width="640" height="480" viewBox="0 0 640 480">'
        '<rect width="640" height="480" fill="#808080"/>'
        f'<image x="0" y="0" width="640" height="480" xlink:href="{target}" href="{target}"/></svg>'
    ).encode()
    part = Part(PackURI(f"/ppt/media/linked{slide.slide_id}.svg"), "image/svg+xml", slide.part.package, svg)
    rid = slide.part.relate_to(part, RT.IMAGE)
    blip = picture._element.find(".//" + qn("a:blip"))
    from lxml import etree

    blip.append(etree.fromstring(
        '<a:extLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
        '<a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}">'
        f'<asvg:svgBlip xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main" '
        f'xmlns:r="{R_NS}" r:embed="{rid}"/></a:ext></a:extLst>'))


def _vml_picture(slide, prs, target):
    # An OLE object of an older deck: no picture of its own, its VML shape (spid) pictures it.
    from lxml import etree

    number = slide.slide_id
    preview = Part(PackURI(f"/ppt/media/preview{number}.png"), "image/png", slide.part.package, png(GREY))
    vml = Part(PackURI(f"/ppt/drawings/vmlDrawing{number}.vml"), "application/vnd.openxmlformats-officedocument"
               ".vmlDrawing", slide.part.package, b"")
    preview_rid = vml.relate_to(preview, RT.IMAGE)
    vml._blob = (
        '<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office">'
        '<v:shapetype id="_x0000_t75" coordsize="21600,21600" o:spt="75" path="m@4@5l@4@11@9@11@9@5xe" '
        'filled="f" stroked="f"/><v:shape id="_x0000_s1025" type="#_x0000_t75" '
        'style="position:absolute;left:72pt;top:54pt;width:576pt;height:432pt">'
        f'<v:fill src="{target}" type="frame"/><v:imagedata o:relid="{preview_rid}" src="{target}" '
        f'o:href="{target}"/></v:shape></xml>'
    ).encode()
    slide.part.relate_to(vml, RT.VML_DRAWING)
    ole = Part(PackURI(f"/ppt/embeddings/oleObject{number}.bin"), "application/vnd.openxmlformats-officedocument"
               ".oleObject", slide.part.package, b"\xd0\xcf\x11\xe0" + bytes(508))
    ole_rid = slide.part.relate_to(ole, RT.OLE_OBJECT)
    x, y, cx, cy = _box(prs)
    slide.shapes._spTree.append(etree.fromstring(
        f'<p:graphicFrame xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
        f'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="{R_NS}">'
        '<p:nvGraphicFramePr><p:cNvPr id="91" name="Object"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>'
        f'<p:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></p:xfrm>'
        '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/presentationml/2006/ole">'
        f'<p:oleObj spid="_x0000_s1025" name="Object" r:id="{ole_rid}" imgW="640" imgH="480" progId="Paint.Picture">'
        '<p:embed/></p:oleObj></a:graphicData></a:graphic></p:graphicFrame>'))


_MAKERS = {"picture": _linked_picture, "OLE object": _linked_ole, "video": _linked_video,
           "SVG picture": _svg_picture, "VML picture": _vml_picture}


def linked_deck(path: Path, slides: list[tuple[str, str]]) -> Path:
    """A deck with one slide per (kind, target), in order."""
    prs = Presentation()
    for kind, target in slides:
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        _MAKERS[kind](slide, prs, target)
    prs.save(path)
    return path


class Listener:
    """A loopback HTTP listener on 127.0.0.1 that counts connections; at most ``limit`` are served."""

    def __init__(self, limit=64):
        self.connections = 0
        self.requests: list[bytes] = []
        self._server = socket.create_server(("127.0.0.1", 0))
        self._server.settimeout(0.2)
        self.port = self._server.getsockname()[1]
        self._limit = limit
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def _serve(self):
        body = png(MAGENTA)
        while not self._stop.is_set() and self.connections < self._limit:
            try:
                conn, _ = self._server.accept()
            except OSError:
                continue
            self.connections += 1
            with conn:
                conn.settimeout(2)
                try:
                    self.requests.append(conn.recv(4096))
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                                 + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
                except OSError:
                    pass

    def close(self):
        self._stop.set()
        self._thread.join(5)
        self._server.close()


class WatchedFifo:
    """A FIFO at ``path``: a reader that opens it is seen within ~10 ms and fed the magenta PNG."""

    def __init__(self, path: Path):
        self.path = Path(path)
        os.mkfifo(self.path)
        self.opened = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        body = png(MAGENTA)
        while not self._stop.is_set():
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:  # ENXIO: nobody has it open to read
                time.sleep(0.01)
                continue
            self.opened += 1
            try:
                os.write(fd, body)
            except OSError:
                pass
            os.close(fd)
            time.sleep(0.05)

    def close(self):
        self._stop.set()
        self._thread.join(5)
