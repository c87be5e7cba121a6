"""``auto``: every slide by the built-in renderer, and by LibreOffice those of which it leaves something out.

Importing this package makes it what "auto" means where LibreOffice can run
(and the built-in renderer alone where it cannot).
"""

from pptstandin.auto.renderer import AutoRenderer
from pptstandin.renderers import RendererKind, set_auto

set_auto(
    RendererKind(
        name="auto", title="the built-in renderer, and LibreOffice for what it cannot draw", open=AutoRenderer.open
    ),
    needs="libreoffice",
    alone="builtin",
)

__all__ = ["AutoRenderer"]
