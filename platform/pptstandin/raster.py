"""PDF pages to images with PDFium, here or ahead in a second process.

``rasterise`` draws one page. ``AheadRasteriser`` keeps one helper process
that draws the page a caller is likely to ask for next, while the caller is
busy with the current one (encoding and writing it), so that two cores share
the work. The helper runs the same ``rasterise`` on the same PDF, so its
images are identical to those drawn here.

Run as ``python -m pptstandin.raster PDF [--memfd FD]``, this module is that
helper: it reads requests "index width height" (one a line) on standard input
and answers each on standard output with a header (status byte, seconds spent,
payload length) and the payload: the RGB pixels, or an error text. Given a
memory file shared with the caller (Linux), it draws the pixels straight into
that file and sends only the header, sparing two copies of some 40 MB a page.
"""

from __future__ import annotations

import ctypes
import logging
import mmap
import os
import struct
import subprocess
import sys
import time
from pathlib import Path
from typing import IO, TYPE_CHECKING, Any

if TYPE_CHECKING:
    from PIL import Image

log = logging.getLogger("hollex.pptstandin")

_HEADER = struct.Struct("<cdQ")
# Answers: pixels follow, pixels are in the shared memory file, an error text follows.
_OK, _SHARED, _FAILED = b"+", b"=", b"-"


def _draw(pdf: Any, index: int, width: int, height: int, buffer: Any = None) -> Any:
    """Draw page ``index`` into a packed RGB bitmap (in ``buffer`` when given); returns the PdfBitmap."""
    import pypdfium2 as pdfium
    import pypdfium2.raw as pdfium_c

    page = pdf[index]
    try:
        bitmap = pdfium.PdfBitmap.new_native(
            width, height, pdfium_c.FPDFBitmap_BGR, rev_byteorder=True, buffer=buffer
        )
        bitmap.fill_rect((255, 255, 255, 255), 0, 0, width, height)
        # Both dimensions are given: the page is scaled to exactly this box.
        pdfium_c.FPDF_RenderPageBitmap(
            bitmap, page, 0, 0, width, height, 0,
            pdfium_c.FPDF_ANNOT | pdfium_c.FPDF_REVERSE_BYTE_ORDER,
        )
        return bitmap
    finally:
        page.close()


def _packed_rgb(pixels: Any, width: int, height: int) -> Image.Image:
    """An RGB image (a copy) of packed RGB pixels, as pypdfium2's ``to_pil`` makes it."""
    from PIL import Image

    return Image.frombuffer("RGB", (width, height), pixels, "raw", "RGB", width * 3, 1)


def rasterise(pdf: Any, index: int, width: int, height: int) -> Image.Image:
    """Page ``index`` (from 0) of an open pypdfium2 document as an RGB image of width x height."""
    image = _draw(pdf, index, width, height).to_pil()
    if image.mode != "RGB":
        image = image.convert("RGB")
    image.load()
    return image


def usable_cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _read_exactly(stream: IO[bytes], size: int) -> bytearray:
    buffer = bytearray(size)
    view = memoryview(buffer)
    done = 0
    while done < size:
        got = stream.readinto(view[done:])
        if not got:
            raise EOFError("the rasterising helper stopped")
        done += got
    return buffer


class AheadRasteriser:
    """One helper process drawing a guessed next page while the caller works.

    ``take(index, width, height)`` returns the guessed page when it is the one
    asked for and None otherwise (a wrong guess is dropped); ``guess`` asks the
    helper for a page. Any trouble with the helper ends it, and every later
    call answers None, so the caller draws the pages itself.
    """

    def __init__(self, pdf_path: Path, cwd: Path) -> None:
        package_parent = str(Path(__file__).resolve().parent.parent)
        path = os.environ.get("PYTHONPATH")
        env = dict(os.environ, PYTHONPATH=package_parent + (os.pathsep + path if path else ""))
        args = [sys.executable, "-m", "pptstandin.raster", str(pdf_path)]
        # An anonymous memory file: nothing to remove afterwards, whatever ends the processes.
        self._memfd: int | None = None
        try:
            self._memfd = os.memfd_create("zandrel-page", os.MFD_CLOEXEC)
        except (AttributeError, OSError):
            pass  # the pixels then come through the pipe
        if self._memfd is not None:
            args += ["--memfd", str(self._memfd)]
        try:
            self._proc: subprocess.Popen[bytes] | None = subprocess.Popen(
                args,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                cwd=str(cwd),
                env=env,
                pass_fds=() if self._memfd is None else (self._memfd,),
                # Its own session: a Ctrl-C in the terminal reaches only the caller, which ends it.
                start_new_session=True,
            )
        except BaseException:
            self._close_memfd()
            raise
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
            self._proc.stdin.write(f"{index} {width} {height}\n".encode())
            self._proc.stdin.flush()
        except OSError:
            self.close()
            return
        self._pending = (index, width, height)

    def take(self, index: int, width: int, height: int) -> Image.Image | None:
        """The guessed page if it is page ``index`` at this size; otherwise None (the guess is dropped)."""
        if self._proc is None or self._pending is None:
            return None
        hit = self._pending == (index, width, height)
        try:
            pixels = self._answer()
        except (OSError, EOFError, ValueError, struct.error) as exc:
            log.debug(f"Rasterising ahead stopped: {exc or type(exc).__name__}")
            self.close()
            return None
        if pixels is None:
            return None
        try:
            if not hit:
                log.debug("The page drawn ahead was not the one asked for; dropped")
                return None
            return _packed_rgb(pixels, width, height)
        finally:
            if isinstance(pixels, mmap.mmap):
                pixels.close()

    def drop(self) -> None:
        """Wait for and discard a pending guess, so the helper is free for the next one."""
        if self._pending is not None:
            self.take(-1, 0, 0)

    def _answer(self) -> bytearray | mmap.mmap | None:
        """The pending page's pixels (read, or mapped from the shared file), or None when the helper failed."""
        assert self._proc is not None and self._proc.stdout is not None
        pending, self._pending = self._pending, None
        assert pending is not None
        index, width, height = pending
        status, seconds, length = _HEADER.unpack(_read_exactly(self._proc.stdout, _HEADER.size))
        if status in (_OK, _SHARED) and length != width * height * 3:
            raise ValueError(f"the helper has {length} bytes for a {width} x {height} page")
        if status == _SHARED:
            if self._memfd is None:
                raise ValueError("the helper answered through a memory file it was not given")
            log.debug(f"Page {index + 1} rasterised ahead in {seconds:.2f} s")
            return mmap.mmap(self._memfd, length, prot=mmap.PROT_READ)
        payload = _read_exactly(self._proc.stdout, length)
        if status == _OK:
            log.debug(f"Page {index + 1} rasterised ahead in {seconds:.2f} s")
            return payload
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
        self._close_memfd()

    def _close_memfd(self) -> None:
        fd, self._memfd = self._memfd, None
        if fd is not None:
            os.close(fd)


def _draw_shared(pdf: Any, memfd: int, index: int, width: int, height: int) -> int:
    """Draw the page straight into the shared memory file; returns the number of bytes."""
    size = width * height * 3
    if os.fstat(memfd).st_size < size:
        os.ftruncate(memfd, size)
    with mmap.mmap(memfd, size) as shared:
        buffer = (ctypes.c_ubyte * size).from_buffer(shared)
        try:
            bitmap = _draw(pdf, index, width, height, buffer=buffer)
            bitmap.close()
            del bitmap
        finally:
            del buffer  # the mapping cannot close while a view of it is alive
    return size


def _serve(pdf_path: str, memfd: int | None) -> None:
    import pypdfium2 as pdfium

    pdf = pdfium.PdfDocument(pdf_path)
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        started = time.perf_counter()
        payload = b""
        try:
            index, width, height = (int(field) for field in line.split())
            if memfd is not None:
                length, status = _draw_shared(pdf, memfd, index, width, height), _SHARED
            else:
                payload, status = rasterise(pdf, index, width, height).tobytes(), _OK
                length = len(payload)
        except Exception as exc:  # reported to the caller, which then draws the page itself
            payload = (str(exc) or type(exc).__name__).encode("utf-8", "replace")
            length, status = len(payload), _FAILED
        out.write(_HEADER.pack(status, time.perf_counter() - started, length))
        out.write(payload)
        out.flush()


if __name__ == "__main__":
    try:
        _serve(sys.argv[1], int(sys.argv[3]) if sys.argv[2:3] == ["--memfd"] else None)
    except (BrokenPipeError, KeyboardInterrupt):
        pass
