"""What lies beside the shape tree: SmartArt text boxes turned once (with their shape, plus their
own turn), and ActiveX controls drawn from their stored picture or named in a warning."""

import io

import pytest
from lxml import etree
from PIL import Image
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.opc.package import Part
from pptx.opc.packuri import PackURI
from pptx.util import Inches

from tests.helpers.decks import colour_bbox
from tests.helpers.rendering import assert_box, graphic_frame, new_deck, px_box, render

GREEN = (0, 170, 0)
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

SMARTART_TEXT = """<dsp:drawing xmlns:dsp="http://schemas.microsoft.com/office/drawing/2008/diagram"
  xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><dsp:spTree>
 <dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>
 <dsp:sp modelId="{1}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr>
  <dsp:spPr><a:xfrm rot="5400000"><a:off x="0" y="914400"/><a:ext cx="2743200" cy="914400"/></a:xfrm>
   <a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></dsp:spPr>
  <dsp:txBody><a:bodyPr wrap="none" anchor="ctr"/><a:p><a:pPr algn="ctr"/><a:r><a:rPr sz="2400"/>
   <a:t>HHHHHHHH</a:t></a:r></a:p></dsp:txBody>
  <dsp:txXfrm{turn}><a:off x="0" y="914400"/><a:ext cx="2743200" cy="914400"/></dsp:txXfrm>
 </dsp:sp></dsp:spTree></dsp:drawing>"""


@pytest.mark.parametrize("turn, level", [(' rot="-5400000"', True), ("", False)])
def test_smartart_text_turns_with_its_shape_and_by_its_own_turn(tmp_path, turn, level):
    prs, slide = new_deck()
    graphic_frame(slide, "http://schemas.openxmlformats.org/drawingml/2006/diagram",
                  (Inches(2), Inches(1), Inches(4), Inches(4)))
    drawing = Part(PackURI("/ppt/diagrams/drawing1.xml"), "application/vnd.ms-office.drawingml.diagramDrawing+xml",
                   prs.part.package, SMARTART_TEXT.replace("{turn}", turn).encode())
    slide.part.relate_to(drawing, "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing")

    image = render(tmp_path, prs)

    ink = colour_bbox(image, (0, 0, 0), tolerance=100)
    assert ink is not None
    wide = ink[2] - ink[0] > ink[3] - ink[1]
    assert wide == level


def png(rgb):
    out = io.BytesIO()
    Image.new("RGB", (20, 10), rgb).save(out, format="PNG")
    return out.getvalue()


def add_control(slide, xml):
    """Put a p:controls element holding ``xml`` into the slide's cSld, after the shape tree."""
    controls = etree.fromstring(f'<p:controls xmlns:p="{P}" xmlns:r="{R}">{xml}</p:controls>')
    slide._element.cSld.append(controls)


def test_activex_control_is_drawn_from_its_fallback_picture(tmp_path, renderer_warnings):
    prs, slide = new_deck()
    picture = slide.shapes.add_picture(io.BytesIO(png(GREEN)), Inches(2), Inches(2), Inches(3), Inches(1))
    pic = picture._element
    pic.getparent().remove(pic)
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    add_control(slide, f'<mc:AlternateContent xmlns:mc="{mc}"><mc:Choice Requires="v">'
                       '<p:control spid="1025" name="Player" r:id="rId99"/></mc:Choice>'
                       '<mc:Fallback><p:control name="Player" r:id="rId99"/></mc:Fallback></mc:AlternateContent>')
    slide._element.cSld.find(f".//{{{mc}}}Fallback/{{{P}}}control").append(pic)

    image = render(tmp_path, prs)

    assert_box(colour_bbox(image, GREEN, tolerance=20), px_box(Inches(2), Inches(2), Inches(3), Inches(1)))
    assert renderer_warnings() == []


VML = """<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office">
 <v:shape id="Player1" o:spid="_x0000_s1025" type="#_x0000_t201"
  style='position:absolute;left:144pt;top:72pt;width:216pt;height:108pt'>
  <![if gte mso 9]><v:imagedata o:relid="{relid}" o:title=""/>
  <![endif]></v:shape></xml>"""


@pytest.mark.parametrize("with_drawing", [True, False])
def test_older_activex_control_is_drawn_from_the_vml_drawing_or_named(tmp_path, renderer_warnings, with_drawing):
    prs, slide = new_deck()
    add_control(slide, '<p:control spid="1025" name="Player1" r:id="rId99" imgW="2743200" imgH="1371600"/>')
    if with_drawing:
        image_part = slide.part.package.get_or_add_image_part(io.BytesIO(png(GREEN)))
        vml = Part(PackURI("/ppt/drawings/vmlDrawing1.vml"), "application/vnd.openxmlformats-officedocument.vmlDrawing",
                   prs.part.package, b"")
        relid = vml.relate_to(image_part, RT.IMAGE)
        vml._blob = VML.format(relid=relid).encode()
        slide.part.relate_to(vml, RT.VML_DRAWING)

    image = render(tmp_path, prs)

    if with_drawing:
        # 144 pt = 2 in, 72 pt = 1 in: a 3 x 1.5 in picture at (2, 1) in
        assert_box(colour_bbox(image, GREEN, tolerance=20), px_box(Inches(2), Inches(1), Inches(3), Inches(1.5)))
        assert renderer_warnings() == []
    else:
        assert colour_bbox(image, GREEN, tolerance=20) is None
        assert renderer_warnings() == ["slide 1: 1 ActiveX control left out (Player1)"]


# PowerPoint names an OLE object's VML shape by its id alone; controls keep theirs in o:spid
@pytest.mark.parametrize("names_shape", ['id="Player1" o:spid="_x0000_s1025"', 'id="_x0000_s1025" o:ole=""'])
def test_older_ole_object_is_drawn_from_the_vml_drawings_picture(tmp_path, renderer_warnings, names_shape):
    prs, slide = new_deck()
    ole = etree.fromstring(f'<p:oleObj xmlns:p="{P}" xmlns:r="{R}" spid="_x0000_s1025" name="Sheet" r:id="rId99"'
                           ' progId="Excel.Sheet.8"><p:embed/></p:oleObj>')
    box = (Inches(1), Inches(4), Inches(2), Inches(1))
    graphic_frame(slide, "http://schemas.openxmlformats.org/presentationml/2006/ole", box, ole)
    image_part = slide.part.package.get_or_add_image_part(io.BytesIO(png(GREEN)))
    vml = Part(PackURI("/ppt/drawings/vmlDrawing1.vml"), "application/vnd.openxmlformats-officedocument.vmlDrawing",
               prs.part.package, b"")
    vml_text = VML.format(relid=vml.relate_to(image_part, RT.IMAGE))
    vml._blob = vml_text.replace('id="Player1" o:spid="_x0000_s1025"', names_shape).encode()
    slide.part.relate_to(vml, RT.VML_DRAWING)

    image = render(tmp_path, prs)

    # the frame places the picture; the drawing's own place is for older readers
    assert_box(colour_bbox(image, GREEN, tolerance=20), px_box(*box))
    assert renderer_warnings() == []
