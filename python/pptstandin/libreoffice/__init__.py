"""The LibreOffice renderer: the deck converted to PDF by ``soffice``, its pages drawn by PDFium.

Importing this package registers it as "libreoffice".
"""

from pptstandin.libreoffice.renderer import LibreOfficeRenderer
from pptstandin.libreoffice.soffice import INSTALL_LINE, find_soffice, unavailable
from pptstandin.renderers import RendererKind, register

register(
    RendererKind(
        name="libreoffice",
        title="LibreOffice",
        open=LibreOfficeRenderer.open,
        unavailable=unavailable,
        describe=lambda renderer: renderer.describe(),  # type: ignore[attr-defined]
        install_hint=f"for LibreOffice's rendering install it: {INSTALL_LINE}",
    )
)

__all__ = ["INSTALL_LINE", "LibreOfficeRenderer", "find_soffice", "unavailable"]
