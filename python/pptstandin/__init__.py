"""A PowerPoint stand-in for systems without PowerPoint.

It offers the small part of PowerPoint's automation model that zandrel uses:

    app = Application()
    app.Visible = 1
    deck = app.Presentations.Open("/abs/deck.pptx")
    deck.Slides(3).Export("/abs/slide3.png", "PNG", ScaleWidth=4800)
    deck.Close()
    app.Quit()

Slides are drawn by a built-in Pillow renderer, and by LibreOffice (through a
PDF, rasterised by PDFium) those of which it leaves something out ("auto");
the environment variable ``ZANDREL_RENDERER`` ("auto", "libreoffice" or
"builtin") chooses when a deck is opened. Renderers follow the ``Renderer``
protocol and are registered by name with ``register``; each renderer's package
registers itself when imported, LibreOffice first, as "auto" prefers it. The stand-in logs on
``logging.getLogger("hollex.pptstandin")``: which renderer draws (info), the
slides LibreOffice drew and why (info), a missing LibreOffice (warning), and
in debug mode the LibreOffice command line and timings.
"""

import importlib

from pptstandin.automation import Application, Presentation, Slide, renderer_name_from_env
from pptstandin.errors import DeckError, RenderError
from pptstandin.renderers import DeckSource, Renderer, RendererKind, register, renderer_names

# Each renderer's package registers it on import, in this order: without an
# "auto" rule, the first that can run here draws.
for _renderer in ("libreoffice", "builtin", "auto"):
    importlib.import_module(f"pptstandin.{_renderer}")

__all__ = [
    "Application",
    "Presentation",
    "Slide",
    "DeckError",
    "RenderError",
    "DeckSource",
    "Renderer",
    "RendererKind",
    "register",
    "renderer_name_from_env",
    "renderer_names",
]
