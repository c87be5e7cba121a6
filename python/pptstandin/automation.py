"""PowerPoint's automation objects, as far as zandrel uses them.

``Application`` -> ``Presentations.Open(path)`` -> ``Presentation`` ->
``Slides(n)`` -> ``Slide.Export(path, "PNG", ScaleWidth=w)``.
Slides are drawn by one of the renderers registered in ``renderers``:
LibreOffice (``libreoffice``) and the built-in Pillow renderer (``builtin``).
"""

from __future__ import annotations

import logging
import os
import secrets
import weakref
from numbers import Integral
from pathlib import Path
from typing import TYPE_CHECKING

from PIL import Image

from pptstandin import png_encoding
from pptstandin.deck.source import open_deck
from pptstandin.deck.workfolders import remove_stale_folders
from pptstandin.errors import RenderError
from pptstandin.png_encoding import encode_png
from pptstandin.renderers import RendererKind, choose_renderer
from pptstandin.settings import MAX_IMAGE_SIDE, Settings

if TYPE_CHECKING:
    from os import PathLike

log = logging.getLogger("hollex.pptstandin")

EMU_PER_INCH = 914400
# PowerPoint's export resolution when neither width nor height is given.
DEFAULT_EXPORT_DPI = 96


def renderer_name_from_env() -> str:
    """The name of the renderer that ``ZANDREL_RENDERER`` asks for now, e.g. "libreoffice" or "builtin".

    "auto" (also an unset or empty variable) is "auto" when ``soffice`` is on
    PATH (the built-in renderer, and LibreOffice for the slides it leaves
    something out of) and "builtin" otherwise (with a warning saying so).
    """
    return choose_renderer().name


def _check_side(name: str, value: object) -> int:
    if isinstance(value, bool) or not isinstance(value, Integral):
        raise TypeError(f"{name} must be a whole number of pixels, got {value!r}")
    if not 1 <= value <= MAX_IMAGE_SIDE:
        raise ValueError(f"{name} must be between 1 and {MAX_IMAGE_SIDE} pixels, got {value}")
    return int(value)


def _ratio_round(numerator: int, denominator: int) -> int:
    """numerator / denominator rounded half up, in exact integer arithmetic."""
    return max(1, (2 * numerator + denominator) // (2 * denominator))


def export_size(
    slide_width: int, slide_height: int, scale_width: object = None, scale_height: object = None
) -> tuple[int, int]:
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


def openable_pixels() -> int | None:
    """The most pixels an image may have for Pillow's ``Image.open`` to accept it (None: no limit).

    Pillow refuses images above twice ``Image.MAX_IMAGE_PIXELS`` as decompression
    bombs; that setting is read at each call, so a caller may raise or lift it.
    """
    limit = Image.MAX_IMAGE_PIXELS
    return None if limit is None else 2 * int(limit)


def _largest_openable_width(slide_width: int, slide_height: int, limit: int) -> int:
    """The largest ScaleWidth whose image (height from the slide's proportions) Pillow opens; 0 if none."""

    def fits(width: int) -> bool:
        height = _ratio_round(width * slide_height, slide_width)
        return width * height <= limit and height <= MAX_IMAGE_SIDE

    low, high = 0, MAX_IMAGE_SIDE  # fits() only gets harder as the width grows
    while low < high:
        middle = (low + high + 1) // 2
        if fits(middle):
            low = middle
        else:
            high = middle - 1
    return low


def check_openable(slide_width: int, slide_height: int, width: int, height: int) -> None:
    """Refuse an image size that Pillow would not open again, naming the largest width that works."""
    limit = openable_pixels()
    if limit is None or width * height <= limit:
        return
    largest = _largest_openable_width(slide_width, slide_height, limit)
    raise ValueError(
        f"A slide image of {width} x {height} pixels is more than the {limit} pixels the image "
        f"library opens; for this presentation's slide size the width can be at most {largest}"
    )


def save_png_atomically(image: Image.Image, target: str | PathLike[str]) -> None:
    """Write ``image`` as PNG to ``target`` via a temporary file and a rename.

    An image that carries its PNG encoding (``encoded_png``) is written as it is.
    """
    encoded = getattr(image, "encoded_png", None)
    target = Path(target)
    tmp = target.with_name(f".{target.name}.{secrets.token_hex(4)}.tmp")
    try:
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            with os.fdopen(fd, "wb") as stream:
                if encoded is not None:
                    stream.write(encoded)
                else:
                    stream.write(encode_png(image, png_encoding.PNG_COMPRESS_LEVEL))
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

    def __init__(self, deck: Presentation, index: int) -> None:
        self._deck = deck
        self.SlideIndex = index

    def Export(
        self, FileName: str | PathLike[str], FilterName: str, ScaleWidth: object = None, ScaleHeight: object = None
    ) -> None:
        """Render the slide to the image file ``FileName`` (PNG only)."""
        if not isinstance(FilterName, str) or FilterName.strip().upper() != "PNG":
            raise ValueError(
                f"Export filter {FilterName!r} is not supported off Windows; use 'PNG'"
            )
        deck = self._deck
        deck._check_open()
        width, height = export_size(deck._slide_width, deck._slide_height, ScaleWidth, ScaleHeight)
        check_openable(deck._slide_width, deck._slide_height, width, height)
        target = Path(os.fspath(FileName)).absolute()
        if target.is_dir():
            raise IsADirectoryError(f"Cannot export slide {self.SlideIndex}: '{target}' is a folder")
        if not target.parent.is_dir():
            raise FileNotFoundError(
                f"Cannot export slide {self.SlideIndex}: folder does not exist: '{target.parent}'"
            )
        image = deck._render(self.SlideIndex, width, height)
        try:
            save_png_atomically(image, target)
        finally:
            image.close()


class Slides:
    """The slides of a presentation: ``Slides(n)`` is slide n, counted from 1."""

    def __init__(self, deck: Presentation) -> None:
        self._deck = deck

    @property
    def Count(self) -> int:
        return self._deck._slide_count

    def __len__(self) -> int:
        return self._deck._slide_count

    def __call__(self, index: object) -> Slide:
        return self.Item(index)

    def Item(self, index: object) -> Slide:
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

    def __init__(self, app: Application, path: Path, kind: RendererKind, settings: Settings) -> None:
        self._app = app
        self.FullName = str(path)
        self.Name = path.name
        self._closed = False
        self._interrupted = False
        self._announced = False
        deck = open_deck(path, settings)
        # What the deck links outside itself is not followed (beyond local
        # files when ZANDREL_EXTERNAL_LINKS=local); each slide says what it loses.
        self._links = deck.links
        self._slide_parts = [str(slide.part.partname) for slide in deck.prs.slides]
        self._links_reported: set[int] = set()
        self._slide_width, self._slide_height = deck.slide_size_emu
        self._slide_count = deck.slide_count
        self._kind = kind
        #: The name of the renderer that draws this deck ("libreoffice", "builtin").
        self.renderer_name = kind.name
        self._renderer = kind.open(deck)
        # Releases the renderer's temporary files even if Close() is never called.
        self._finalizer = weakref.finalize(self, self._renderer.close)
        self.Slides = Slides(self)

    def _check_open(self) -> None:
        if self._closed:
            raise RuntimeError(f"Presentation '{self.Name}' is closed")
        if self._interrupted:
            raise RuntimeError(f"Presentation '{self.Name}' was released when its rendering was interrupted")

    def _render(self, number: int, width: int, height: int) -> Image.Image:
        """Slide ``number`` drawn by the deck's renderer; the first call says which renderer draws."""
        try:
            if not self._announced:
                self._announced = True
                log.info(f"Drawing the slides of '{self.Name}' with {self._kind.describe_renderer(self._renderer)}")
            self._report_links(number)
            return self._renderer.render(number, width, height)
        except Exception as exc:
            if str(exc).strip():
                raise
            raise RenderError(
                f"Cannot render slide {number} of '{self.Name}' at {width} x {height} pixels "
                f"({type(exc).__name__})"
            ) from exc
        except BaseException:
            # Interrupted (Ctrl-C, or a termination turned into an exception):
            # release the renderer's processes and files now, not at Close().
            self._interrupted = True
            self._finalizer()
            raise

    def _report_links(self, number: int) -> None:
        """Warn, once per slide, about linked content the slide will not show."""
        if number in self._links_reported:
            return
        self._links_reported.add(number)
        for message in self._links.messages_for(self._slide_parts[number - 1]):
            log.warning(f"slide {number}: {message}")

    def Close(self) -> None:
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

    def __init__(self, app: Application) -> None:
        self._app = app

    @property
    def Count(self) -> int:
        return len(self._app._decks)

    def __len__(self) -> int:
        return len(self._app._decks)

    def Open(
        self, FileName: str | PathLike[str], ReadOnly: object = None, Untitled: object = None,
        WithWindow: object = None,
    ) -> Presentation:
        """Open the deck at ``FileName``; a missing or unreadable deck raises at once."""
        app = self._app
        if app._quit:
            raise RuntimeError("The PowerPoint stand-in has quit; create a new application")
        settings = Settings.read()
        kind = choose_renderer(settings)
        # Whatever a run ended outright left behind (its deck's copy, its LibreOffice) goes now.
        remove_stale_folders()
        path = Path(os.fspath(FileName)).absolute()
        deck = Presentation(app, path, kind, settings)
        app._decks.append(deck)
        return deck


class Application:
    """The PowerPoint application object that ``CreateObject`` returns."""

    def __init__(self) -> None:
        self.Visible = 0
        self._decks: list[Presentation] = []
        self._quit = False
        self.Presentations = Presentations(self)

    def _forget(self, deck: Presentation) -> None:
        if deck in self._decks:
            self._decks.remove(deck)

    def Quit(self) -> None:
        """Close every deck still open and release everything."""
        self._quit = True
        first_error: Exception | None = None
        for deck in list(self._decks):
            try:
                deck.Close()
            except Exception as exc:  # close the rest, then report the first failure
                first_error = first_error or exc
        if first_error is not None:
            raise first_error
