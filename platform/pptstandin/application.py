"""PowerPoint's automation objects, as far as zandrel uses them.

``Application`` -> ``Presentations.Open(path)`` -> ``Presentation`` ->
``Slides(n)`` -> ``Slide.Export(path, "PNG", ScaleWidth=w)``.
Slides are drawn by one of the renderers in ``libreoffice`` and ``builtin``.
"""

import os
import re
import secrets
import weakref
from numbers import Integral
from pathlib import Path

from . import libreoffice
from .errors import DeckError

EMU_PER_INCH = 914400
# PowerPoint's export resolution when neither width nor height is given.
DEFAULT_EXPORT_DPI = 96
# Largest image side accepted; beyond this a mistaken width would exhaust memory.
MAX_IMAGE_SIDE = 20000

RENDERER_ENV = "ZANDREL_RENDERER"
RENDERER_NAMES = ("auto", "libreoffice", "builtin")


def renderer_name_from_env():
    """The renderer that ``ZANDREL_RENDERER`` asks for: "libreoffice" or "builtin".

    "auto" (also an unset or empty variable) means LibreOffice when ``soffice``
    is on PATH and the built-in renderer otherwise.
    """
    raw = os.environ.get(RENDERER_ENV, "")
    name = raw.strip().lower() or "auto"
    if name not in RENDERER_NAMES:
        raise ValueError(
            f"{RENDERER_ENV} must be one of {', '.join(RENDERER_NAMES)}; got {raw!r}"
        )
    if name == "auto":
        return "libreoffice" if libreoffice.find_soffice() else "builtin"
    if name == "libreoffice" and not libreoffice.find_soffice():
        raise RuntimeError(
            f"{RENDERER_ENV}=libreoffice, but LibreOffice (soffice) is not on PATH"
        )
    return name


def _one_line(text):
    return re.sub(r"\s+", " ", str(text)).strip()


def _read_deck(path):
    """Parse the deck with python-pptx; raise one clear error if that is impossible."""
    import pptx

    if not path.exists():
        raise FileNotFoundError(f"Presentation not found: '{path}'")
    if path.is_dir():
        raise IsADirectoryError(f"Presentation path is a folder, not a file: '{path}'")
    try:
        with open(path, "rb") as stream:
            prs = pptx.Presentation(stream)
    except PermissionError as exc:
        raise PermissionError(f"Cannot read presentation '{path}': permission denied") from exc
    except Exception as exc:
        detail = _one_line(exc) or type(exc).__name__
        raise DeckError(
            f"Cannot open presentation '{path}': not a readable .pptx file ({detail})"
        ) from exc
    if not prs.slide_width or not prs.slide_height:
        raise DeckError(f"Cannot open presentation '{path}': it declares no slide size")
    return prs


def _check_side(name, value):
    if isinstance(value, bool) or not isinstance(value, Integral):
        raise TypeError(f"{name} must be a whole number of pixels, got {value!r}")
    if not 1 <= value <= MAX_IMAGE_SIDE:
        raise ValueError(f"{name} must be between 1 and {MAX_IMAGE_SIDE} pixels, got {value}")
    return int(value)


def _ratio_round(numerator, denominator):
    """numerator / denominator rounded half up, in exact integer arithmetic."""
    return max(1, (2 * numerator + denominator) // (2 * denominator))


def export_size(slide_width, slide_height, scale_width=None, scale_height=None):
    """Pixel size of an exported slide, given the slide size in EMU.

    With only a width, the height follows the slide's aspect ratio
    (round(w * H / W)); with only a height, the width does; with neither,
    PowerPoint's default of 96 pixels per inch applies.
    """
    if not scale_width and not scale_height:
        width = _ratio_round(slide_width * DEFAULT_EXPORT_DPI, EMU_PER_INCH)
        height = _ratio_round(width * slide_height, slide_width)
    elif scale_width and not scale_height:
        width = _check_side("ScaleWidth", scale_width)
        height = _ratio_round(width * slide_height, slide_width)
    elif scale_height and not scale_width:
        height = _check_side("ScaleHeight", scale_height)
        width = _ratio_round(height * slide_width, slide_height)
    else:
        width = _check_side("ScaleWidth", scale_width)
        height = _check_side("ScaleHeight", scale_height)
    return _check_side("Image width", width), _check_side("Image height", height)


def save_png_atomically(image, target):
    """Write ``image`` as PNG to ``target`` via a temporary file and a rename."""
    target = Path(target)
    tmp = target.with_name(f".{target.name}.{secrets.token_hex(4)}.tmp")
    try:
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            with os.fdopen(fd, "wb") as stream:
                image.save(stream, format="PNG")
            os.replace(tmp, target)
        except BaseException:
            tmp.unlink(missing_ok=True)
            raise
    except OSError as exc:
        if exc.errno is None:
            raise
        raise OSError(exc.errno, f"Cannot write slide image '{target}': {exc.strerror}") from exc


class Slide:
    """One slide of an opened presentation."""

    def __init__(self, deck, index):
        self._deck = deck
        self.SlideIndex = index
        self.SlideNumber = index

    def Export(self, FileName, FilterName, ScaleWidth=None, ScaleHeight=None):
        """Render the slide to the image file ``FileName`` (PNG only)."""
        if not isinstance(FilterName, str) or FilterName.strip().upper() != "PNG":
            raise ValueError(
                f"Export filter {FilterName!r} is not supported off Windows; use 'PNG'"
            )
        deck = self._deck
        deck._check_open()
        width, height = export_size(deck._slide_width, deck._slide_height, ScaleWidth, ScaleHeight)
        target = Path(os.fspath(FileName)).absolute()
        if target.is_dir():
            raise IsADirectoryError(f"Cannot export slide {self.SlideIndex}: '{target}' is a folder")
        if not target.parent.is_dir():
            raise FileNotFoundError(
                f"Cannot export slide {self.SlideIndex}: folder does not exist: '{target.parent}'"
            )
        image = deck._renderer.render(self.SlideIndex, width, height)
        try:
            save_png_atomically(image, target)
        finally:
            image.close()


class Slides:
    """The slides of a presentation: ``Slides(n)`` is slide n, counted from 1."""

    def __init__(self, deck):
        self._deck = deck

    @property
    def Count(self):
        return self._deck._slide_count

    def __len__(self):
        return self._deck._slide_count

    def __call__(self, index):
        return self.Item(index)

    def Item(self, index):
        deck = self._deck
        deck._check_open()
        count = deck._slide_count
        if isinstance(index, bool) or not isinstance(index, Integral):
            raise IndexError(f"Slide number must be a whole number from 1 to {count}, got {index!r}")
        if not 1 <= index <= count:
            raise IndexError(
                f"Slide number {index} is out of range: the presentation has {count} slide(s)"
            )
        return Slide(deck, int(index))


class Presentation:
    """An opened deck. Rendering state (temporary files, parsed slides) lives until Close()."""

    def __init__(self, app, path, renderer_name):
        self._app = app
        self.FullName = str(path)
        self.Name = path.name
        self._closed = False
        prs = _read_deck(path)
        self._slide_width = int(prs.slide_width)
        self._slide_height = int(prs.slide_height)
        self._slide_count = len(prs.slides)
        if renderer_name == "builtin":
            from .builtin import BuiltinRenderer

            self._renderer = BuiltinRenderer(prs)
        else:
            self._renderer = libreoffice.LibreOfficeRenderer(
                path,
                self._slide_count,
                (self._slide_width, self._slide_height),
                timeout=libreoffice.timeout_from_env(),
            )
        self.renderer_name = renderer_name
        # Releases the renderer's temporary files even if Close() is never called.
        self._finalizer = weakref.finalize(self, self._renderer.close)
        self.Slides = Slides(self)

    @property
    def SlideWidthEmu(self):
        return self._slide_width

    @property
    def SlideHeightEmu(self):
        return self._slide_height

    def _check_open(self):
        if self._closed:
            raise RuntimeError(f"Presentation '{self.Name}' is closed")

    def Close(self):
        """Release the deck and everything its renderer holds. Closing twice is harmless."""
        if self._closed:
            return
        self._closed = True
        try:
            self._finalizer()
        finally:
            self._app._forget(self)


class Presentations:
    """The application's collection of open decks."""

    def __init__(self, app):
        self._app = app

    @property
    def Count(self):
        return len(self._app._decks)

    def __len__(self):
        return len(self._app._decks)

    def Open(self, FileName, ReadOnly=None, Untitled=None, WithWindow=None):
        """Open the deck at ``FileName``; a missing or unreadable deck raises at once."""
        app = self._app
        if app._quit:
            raise RuntimeError("The PowerPoint stand-in has quit; create a new application")
        renderer_name = renderer_name_from_env()
        path = Path(os.fspath(FileName)).absolute()
        deck = Presentation(app, path, renderer_name)
        app._decks.append(deck)
        return deck


class Application:
    """The PowerPoint application object that ``CreateObject`` returns."""

    def __init__(self):
        self.Visible = 0
        self._decks = []
        self._quit = False
        self.Presentations = Presentations(self)

    def _forget(self, deck):
        if deck in self._decks:
            self._decks.remove(deck)

    def Quit(self):
        """Close every deck still open and release everything."""
        self._quit = True
        first_error = None
        for deck in list(self._decks):
            try:
                deck.Close()
            except Exception as exc:  # close the rest, then report the first failure
                first_error = first_error or exc
        if first_error is not None:
            raise first_error
