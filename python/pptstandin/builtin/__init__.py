"""The built-in renderer: slides drawn with Pillow from what python-pptx reads.

``ooxml`` reads DrawingML, ``paint``, ``geometry`` and ``text`` draw what it
read, and ``drawers`` holds one drawer per kind of shape over them;
``renderer`` draws a slide with them. Importing this package registers it as
"builtin".
"""

from pptstandin.builtin.ahead import AheadBuiltinRenderer
from pptstandin.builtin.renderer import BuiltinRenderer, DrawnSlide
from pptstandin.renderers import RendererKind, register

register(RendererKind(name="builtin", title="the built-in renderer", open=AheadBuiltinRenderer.open))

__all__ = ["AheadBuiltinRenderer", "BuiltinRenderer", "DrawnSlide"]
