"""Pages drawn ahead in a second process, so that two cores share a deck's slides.

``AheadDrawer`` keeps one helper process that draws a page the caller is
likely to ask for soon, and encodes it as the slide's PNG, while the caller is
busy with the current page; ``share_pages`` is the schedule both renderers
use. The helper draws with the same code from the same file (a PDF, or a copy
of the deck), so its images are identical to those drawn here; the caller
writes its PNG bytes as they are (``encoded_png``).

A renderer's helper is a module whose main calls ``run_helper`` with its page
source (``pptstandin.libreoffice.helper``, ``pptstandin.builtin.helper``). It
reads requests "index width height compress_level" (one a line) on standard
input and answers each on standard output with a header (status byte,
seconds spent, payload length, note length), the payload and the note: the
page as PNG and what its source says about it (the built-in renderer: what it
left out), or an error text.
"""

from __future__ import annotations

import io
import logging
import os
import struct
import subprocess
import sys
import time
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import IO, TYPE_CHECKING, Protocol, TypeVar

from pptstandin.png_encoding import encode_png

if TYPE_CHECKING:
    from PIL import Image

log = logging.getLogger("hollex.pptstandin")

_HEADER = struct.Struct("<cdQQ")
T = TypeVar("T")
_OK, _FAILED = b"+", b"-"


class PageSource(Protocol):
    """What the helper draws from: page ``index`` (from 0) and a note about it (bytes, maybe empty)."""

    def draw(self, index: int, width: int, height: int) -> tuple[Image.Image, bytes]: ...


@dataclass(frozen=True)
class AheadPage:
    """A page the helper drew: the image (carrying its PNG as ``encoded_png``) and its note."""

    image: Image.Image
    note: bytes


def encoded_png(data: bytes) -> Image.Image:
    """An image read from PNG bytes that keeps them: ``image.encoded_png`` can be written as it is."""
    from PIL import Image

    image = Image.open(io.BytesIO(data))
    image.encoded_png = data  # type: ignore[attr-defined]
    return image


def usable_cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _read_exactly(stream: IO[bytes], size: int) -> bytes:
    # A buffered stream's read(size) returns fewer bytes only at the end of the stream.
    data = stream.read(size)
    if len(data) < size:
        raise EOFError("the rasterising helper stopped")
    return data


class AheadDrawer:
    """One helper process drawing (and encoding) a guessed page while the caller works.

    ``guess`` asks the helper for a page; ``take(index, width, height)``
    returns the guessed page when it is the one asked for and None otherwise
    (a wrong guess is dropped). Any trouble with the helper ends it, and every
    later call answers None, so the caller draws the pages itself.
    """

    def __init__(self, helper: str, arguments: tuple[str, ...], cwd: Path, compress_level: int) -> None:
        """A helper process running the module ``helper`` with ``arguments`` (it calls ``run_helper``)."""
        package_parent = str(Path(__file__).resolve().parent.parent)
        python_path = os.environ.get("PYTHONPATH")
        env = dict(os.environ, PYTHONPATH=package_parent + (os.pathsep + python_path if python_path else ""))
        self.compress_level = compress_level
        self._proc: subprocess.Popen[bytes] | None = subprocess.Popen(
            [sys.executable, "-m", helper, *arguments],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            cwd=str(cwd),
            env=env,
            # Its own session: a Ctrl-C in the terminal reaches only the caller, which ends it.
            start_new_session=True,
        )
        self._pending: tuple[int, int, int] | None = None

    @property
    def pending(self) -> tuple[int, int, int] | None:
        """(index, width, height) of the page the helper is drawing, if any."""
        return self._pending

    def guess(self, index: int, width: int, height: int) -> None:
        """Have the helper draw page ``index`` at this size, unless it is already busy."""
        if self._proc is None or self._pending is not None:
            return
        try:
            assert self._proc.stdin is not None
            self._proc.stdin.write(f"{index} {width} {height} {self.compress_level}\n".encode())
            self._proc.stdin.flush()
        except OSError:
            self.close()
            return
        self._pending = (index, width, height)

    def take(self, index: int, width: int, height: int) -> AheadPage | None:
        """The guessed page if it is page ``index`` at this size; otherwise None (the guess is dropped)."""
        if self._proc is None or self._pending is None:
            return None
        hit = self._pending == (index, width, height)
        try:
            answer = self._answer()
            page = AheadPage(encoded_png(answer[0]), answer[1]) if answer is not None and hit else None
            if page is not None and page.image.size != (width, height):
                raise ValueError(f"the helper drew {page.image.size} for {width} x {height}")
        except (OSError, EOFError, ValueError, struct.error) as exc:
            log.debug(f"Rasterising ahead stopped: {str(exc) or type(exc).__name__}")
            self.close()
            return None
        if answer is not None and not hit:
            log.debug("The page drawn ahead was not the one asked for; dropped")
        return page

    def drop(self) -> None:
        """Wait for and discard a pending guess, so the helper is free for the next one."""
        if self._pending is not None:
            self.take(-1, 0, 0)

    def _answer(self) -> tuple[bytes, bytes] | None:
        """The pending page as PNG bytes and its note, or None when the helper could not draw it."""
        assert self._proc is not None and self._proc.stdout is not None
        pending, self._pending = self._pending, None
        assert pending is not None
        status, seconds, length, note_length = _HEADER.unpack(_read_exactly(self._proc.stdout, _HEADER.size))
        payload = _read_exactly(self._proc.stdout, length)
        note = _read_exactly(self._proc.stdout, note_length)
        if status == _OK:
            log.debug(f"Page {pending[0] + 1} rasterised ahead in {seconds:.2f} s (PNG encoded there)")
            return payload, note
        log.debug(f"Rasterising ahead failed on page {pending[0] + 1}: {payload.decode('utf-8', 'replace')}")
        return None

    def close(self) -> None:
        """End the helper (a guess never asked for is dropped). Safe to call more than once."""
        proc, self._proc = self._proc, None
        self._pending = None
        if proc is None:
            return
        try:
            proc.kill()
        except OSError:
            pass
        for stream in (proc.stdin, proc.stdout):
            try:
                if stream is not None:
                    stream.close()
            except OSError:
                pass
        proc.wait()


def share_pages(
    ahead: AheadDrawer | None,
    count: int,
    at: tuple[int, int, int],
    draw_here: Callable[[], T],
    from_helper: Callable[[AheadPage], T],
    order: Sequence[int] | None = None,
) -> T:
    """Page ``at`` = (index, width, height) of ``count``, drawn by the helper when it has it, else here.

    While a page is drawn here, the helper draws the next one; when the caller
    takes a page from the helper, the helper starts on the one after the next,
    and the next is drawn here: the two alternate. The next page is the
    following index, or, when the caller gave the ``order`` (indexes) in which
    it will ask for pages, the one after this page there.
    """
    index, width, height = at
    step = _next_page(count, order)
    if ahead is not None and ahead.pending == at:
        page = ahead.take(index, width, height)
        if page is not None:
            after = step(step(index))
            if after is not None:
                ahead.guess(after, width, height)
            return from_helper(page)
    following = step(index)
    guessed = (following, width, height) if following is not None else None
    if ahead is not None and guessed:
        ahead.guess(*guessed)  # drawn there while this page is drawn here (unless it is busy)
    result = draw_here()
    if ahead is not None and ahead.pending is not None and ahead.pending != guessed:
        ahead.drop()  # a guess that missed; it finished while this page was drawn
        if guessed:
            ahead.guess(*guessed)
    return result


def _next_page(count: int, order: Sequence[int] | None) -> Callable[[int | None], int | None]:
    """The page asked for after page ``index`` (None: none), by ``order`` when it is known."""
    if order is None:
        return lambda index: index + 1 if index is not None and index + 1 < count else None
    after = dict(zip(order, order[1:]))
    return lambda index: after.get(index) if index is not None else None


def serve(source: PageSource) -> None:
    """Answer the caller's requests on standard input from ``source`` until the input ends."""
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        started = time.perf_counter()
        note = b""
        try:
            index, width, height, level = (int(field) for field in line.split())
            image, note = source.draw(index, width, height)
            payload, status = encode_png(image, level), _OK
        except Exception as exc:  # reported to the caller, which then draws the page itself
            payload, status = (str(exc) or type(exc).__name__).encode("utf-8", "replace"), _FAILED
            note = b""
        out.write(_HEADER.pack(status, time.perf_counter() - started, len(payload), len(note)))
        out.write(payload)
        out.write(note)
        out.flush()


def run_helper(source: Callable[[], PageSource]) -> None:
    """The helper process's main: serve the pages of ``source()`` until the caller stops asking."""
    try:
        serve(source())
    except (BrokenPipeError, KeyboardInterrupt):
        pass
