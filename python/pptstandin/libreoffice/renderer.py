"""Slides drawn by LibreOffice: the deck is converted to PDF once, pages are rasterised by PDFium.

Each opened deck gets a private temporary folder holding a copy of the deck,
a fresh LibreOffice profile (never the user's own), LibreOffice's scratch files
and the PDF. The folder is removed when the deck is closed, after any failure,
and at once when an interrupt (Ctrl-C, or a termination turned into an
exception) leaves the conversion or a render. ``soffice`` runs without a
shell, in its own process group, under a time limit; on timeout or interrupt
the whole group is killed.

With two or more cores, pages are shared with a helper process (see
``pptstandin.ahead``): while a page is drawn and written here, the helper draws the
next one and encodes it as PNG; when that page is asked for, the helper
starts on the one after it, and the next is drawn here.
"""

from __future__ import annotations

import json
import logging
import os
import shlex
import shutil
import time
from pathlib import Path
from typing import TYPE_CHECKING, Any

from pptstandin import png_encoding
from pptstandin.ahead import AheadDrawer, share_pages, usable_cores
from pptstandin.deck.links import read_links
from pptstandin.deck.workfolders import make_private_folder
from pptstandin.errors import DeckError, RenderError
from pptstandin.libreoffice.raster import rasterise
from pptstandin.libreoffice.soffice import (
    VERSION_TIMEOUT,
    crash_signal,
    find_soffice,
    last_line,
    network_sandbox,
    out_of_memory,
    pipe_socket,
    private_home,
    run_in_own_group,
    seed_profile,
    soffice_version,
)
from pptstandin.settings import DEFAULT_MEMORY_MIB, DEFAULT_SOFFICE_TIMEOUT, MEMORY_ENV, OFF, TIMEOUT_ENV, UNLIMITED

if TYPE_CHECKING:
    from PIL import Image

    from pptstandin.deck.source import DeckSource

log = logging.getLogger("hollex.pptstandin")

EMU_PER_POINT = 12700
# Page sizes in the PDF are rounded to 0.01 mm; allow a little more.
PAGE_SIZE_TOLERANCE_PT = 0.5

_PDF_FILTER_OPTIONS = {
    # Page N must be slide N, hidden slides included.
    "ExportHiddenSlides": {"type": "boolean", "value": "true"},
    # Keep pictures at full resolution: slides are rasterised large.
    "ReduceImageResolution": {"type": "boolean", "value": "false"},
    "UseLosslessCompression": {"type": "boolean", "value": "true"},
    # Reviewers' comments are not part of the slide: exported as annotations they would be
    # drawn as markers over it.
    "ExportNotes": {"type": "boolean", "value": "false"},
}

#: Slides converted one at a time (``whole_deck`` false) before the next conversion takes the
#: slide asked for and every slide after it: each conversion loads the whole deck again.
SINGLE_CONVERSIONS = 4


def page_range(slides: list[int]) -> str:
    """LibreOffice's page range of ascending slide numbers: "2", "3-46", "1,4-6"."""
    runs: list[list[int]] = []
    for number in slides:
        if runs and number == runs[-1][1] + 1:
            runs[-1][1] = number
        else:
            runs.append([number, number])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in runs)


class LibreOfficeRenderer:
    """Renders the slides of one opened deck through a single LibreOffice conversion."""

    def __init__(
        self,
        deck_path: Path,
        slide_count: int,
        slide_size_emu: tuple[int, int],
        timeout: float = DEFAULT_SOFFICE_TIMEOUT,
        rasterise_ahead: bool | None = None,
        links_policy: str = OFF,
        memory: int | None = DEFAULT_MEMORY_MIB * 1024**2,
        whole_deck: bool = True,
    ) -> None:
        """``rasterise_ahead``: draw the next page in a helper process (None: when there are two cores).

        ``whole_deck``: convert the whole deck once (True), or only the slide asked
        for, in one conversion per slide (False: for a few slides of a long deck);
        after ``SINGLE_CONVERSIONS`` of those, the next one takes the rest of the deck.

        ``links_policy``: what of the deck's external links LibreOffice may follow
        (``settings.OFF``: none; ``settings.LOCAL``: local files only).
        ``memory``: soffice's address-space bound in bytes (None: unbounded).
        """
        soffice = find_soffice()
        if not soffice:
            raise RenderError("LibreOffice (soffice) is not on PATH")
        self.soffice = soffice
        self.deck_path = Path(deck_path)
        self.slide_count = slide_count
        self.slide_size_emu = slide_size_emu
        self.timeout = timeout
        self.memory = memory
        self.whole_deck = whole_deck
        if rasterise_ahead is None:
            rasterise_ahead = whole_deck and usable_cores() > 1
        self.rasterise_ahead = rasterise_ahead
        self._pdf: Any = None
        #: The slides the PDF holds, in page order (None: every slide).
        self._pages: list[int] | None = None
        self._conversions = 0
        self._ahead: AheadDrawer | None = None
        self._failure: str | None = None
        self._folder: Path | None = make_private_folder()
        try:
            # LibreOffice reads a private copy: the user's deck may change or
            # vanish after Open, and nothing is ever written next to it.
            self._deck_copy = self._folder / "deck.pptx"
            shutil.copyfile(self.deck_path, self._deck_copy)
            self._neutralise_links(links_policy)
        except BaseException as exc:
            self.close()
            if isinstance(exc, OSError):
                raise DeckError(
                    f"Cannot copy presentation '{self.deck_path}': {exc.strerror or exc}"
                ) from exc
            raise

    def _neutralise_links(self, policy: str) -> None:
        """Rewrite the private copy so that it points nowhere the policy does not allow."""
        links = read_links(self._deck_copy, policy, self.deck_path.absolute().parent)
        if not links.needs_copy:
            return
        original = self._deck_copy.with_name("original.pptx")
        self._deck_copy.rename(original)
        try:
            links.write_copy(original, self._deck_copy)
        finally:
            original.unlink()
        log.debug(f"External links of '{self.deck_path.name}' neutralised in LibreOffice's copy")

    @classmethod
    def open(cls, deck: DeckSource, whole_deck: bool = True) -> LibreOfficeRenderer:
        """The renderer for an opened deck, with the time limit, memory bound and links policy of its settings."""
        settings = deck.settings
        return cls(
            deck.path, deck.slide_count, deck.slide_size_emu, timeout=settings.soffice_timeout,
            links_policy=settings.links, memory=settings.soffice_memory, whole_deck=whole_deck,
        )

    def describe(self) -> str:
        """"LibreOffice 7.4.7.2": what draws the slides (probes the version once per process)."""
        version = self._guarded(self._version)
        return f"LibreOffice {version}" if version else f"LibreOffice ({self.soffice}, version unknown)"

    def _version(self) -> str | None:
        """soffice_version() within this renderer's time limit (at most VERSION_TIMEOUT)."""
        return soffice_version(self.soffice, min(self.timeout, VERSION_TIMEOUT))

    def close(self) -> None:
        """End the helper, close the PDF and remove the temporary folder. Safe to call more than once."""
        ahead, self._ahead = self._ahead, None
        if ahead is not None:
            ahead.close()
        pdf, self._pdf = self._pdf, None
        if pdf is not None:
            pdf.close()
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def _guarded(self, step: Any, remember_failure: bool = True) -> Any:
        """Run ``step``; after a failure, remember it (no retry for later slides) and release everything.

        An exception outside the ``Exception`` family (an interrupt) releases
        everything too, so no soffice process and no temporary folder outlive it.
        With ``remember_failure`` false, an ordinary failure only propagates.
        """
        if self._failure is not None:
            raise RenderError(self._failure)
        try:
            return step()
        except Exception as exc:
            if remember_failure:
                self._failure = str(exc).strip() or type(exc).__name__
                self.close()
            raise
        except BaseException:
            self.close()
            raise

    def _convert(self, slides: list[int] | None = None) -> None:
        """Convert the deck to PDF: every slide, or only ``slides`` (numbers from 1, ascending)."""
        folder = self._folder
        if folder is None:
            raise RenderError(f"The presentation '{self.deck_path.name}' is closed")
        pdf, self._pdf = self._pdf, None
        if pdf is not None:
            pdf.close()
        version = self._version()
        profile = folder / "profile"
        scratch = folder / "tmp"
        outdir = folder / "pdf"
        home = folder / "home"
        for path in (profile, scratch, outdir, home):
            shutil.rmtree(path, ignore_errors=True)
        scratch.mkdir()
        outdir.mkdir()
        seed_profile(profile, version)
        profile_url = profile.as_uri()
        args = self._command(profile_url, outdir, slides)
        # LibreOffice's own scratch files (lu*.tmp) land in our folder.
        env = dict(os.environ, TMPDIR=str(scratch), TMP=str(scratch), TEMP=str(scratch))
        env.update(private_home(folder))
        name = self.deck_path.name
        log.debug(f"Converting '{name}' to PDF: {shlex.join(args)}")
        started = time.perf_counter()
        try:
            code, _, err = run_in_own_group(args, self.timeout, env=env, cwd=str(folder), memory=self.memory)
        except TimeoutError:
            raise RenderError(
                f"LibreOffice did not convert '{name}' within {self.timeout:g} s "
                f"(set {TIMEOUT_ENV} to allow longer)"
            ) from None
        except OSError as exc:
            raise RenderError(f"Cannot start LibreOffice ({self.soffice}): {exc.strerror or exc}") from exc
        finally:
            # After a kill, LibreOffice's socket for the profile would stay behind.
            pipe_socket(profile_url).unlink(missing_ok=True)
            shutil.rmtree(profile, ignore_errors=True)
            shutil.rmtree(scratch, ignore_errors=True)
            shutil.rmtree(home, ignore_errors=True)
        log.debug(f"LibreOffice converted '{name}' in {time.perf_counter() - started:.2f} s")
        pdf_path = outdir / "deck.pdf"
        if not pdf_path.is_file():
            raise self._no_pdf(code, err)
        self._pdf = self._open_checked_pdf(pdf_path, self.slide_count if slides is None else len(slides))
        self._pages = slides
        if self.rasterise_ahead and self.slide_count > 1:
            try:
                self._ahead = AheadDrawer(
                    "pptstandin.libreoffice.helper", (str(pdf_path),), folder, png_encoding.PNG_COMPRESS_LEVEL
                )
            except OSError as exc:
                log.debug(f"Rasterising ahead is off: {exc.strerror or exc}")

    def _command(self, profile_url: str, outdir: Path, slides: list[int] | None) -> list[str]:
        """The soffice command converting the deck copy (only ``slides``, when given) into ``outdir``."""
        options = dict(_PDF_FILTER_OPTIONS)
        if slides is not None:
            options["PageRange"] = {"type": "string", "value": page_range(slides)}
        return [
            *network_sandbox(),
            self.soffice,
            "--headless",
            "--invisible",
            "--norestore",
            "--nologo",
            "--nodefault",
            "--nolockcheck",
            f"-env:UserInstallation={profile_url}",
            "--convert-to",
            "pdf:impress_pdf_Export:" + json.dumps(options, separators=(",", ":")),
            "--outdir",
            str(outdir),
            str(self._deck_copy),
        ]

    def _no_pdf(self, code: int, err: str) -> RenderError:
        """Why a conversion that ended with ``code`` and said ``err`` wrote no PDF."""
        name = self.deck_path.name
        if self.memory is not None:
            bound = f"{self.memory // 1024**2} MiB"
            advice = f"set {MEMORY_ENV} to allow more, in MiB, or to '{UNLIMITED}'"
            if out_of_memory(err):
                return RenderError(f"LibreOffice ran out of its memory bound of {bound} converting '{name}' ({advice})")
            crash = crash_signal(code)
            if crash is not None:
                return RenderError(
                    f"LibreOffice crashed ({crash.name}) converting '{name}'; if it ran short of memory, "
                    f"its bound is {bound} ({advice})"
                )
        reason = last_line(err) or "no PDF was written"
        return RenderError(f"LibreOffice could not convert '{name}': {reason}")

    def _open_checked_pdf(self, pdf_path: Path, pages: int) -> Any:
        import pypdfium2 as pdfium

        name = self.deck_path.name
        try:
            pdf = pdfium.PdfDocument(str(pdf_path))
        except pdfium.PdfiumError as exc:
            raise RenderError(f"LibreOffice wrote an unreadable PDF for '{name}': {exc}") from exc
        try:
            log.debug(f"The PDF of '{name}' has {len(pdf)} page(s)")
            if len(pdf) != pages:
                raise RenderError(f"LibreOffice produced {len(pdf)} page(s) for the {pages} slide(s) of '{name}'")
            want_w = self.slide_size_emu[0] / EMU_PER_POINT
            want_h = self.slide_size_emu[1] / EMU_PER_POINT
            for index in range(len(pdf)):
                got_w, got_h = pdf.get_page_size(index)
                if (
                    abs(got_w - want_w) > PAGE_SIZE_TOLERANCE_PT
                    or abs(got_h - want_h) > PAGE_SIZE_TOLERANCE_PT
                ):
                    raise RenderError(
                        f"LibreOffice drew page {index + 1} of '{name}' at {got_w:.1f} x "
                        f"{got_h:.1f} pt; the slide is {want_w:.1f} x {want_h:.1f} pt"
                    )
        except BaseException:
            pdf.close()
            raise
        return pdf

    def render(self, slide_number: int, width: int, height: int) -> Image.Image:
        """Slide ``slide_number`` (1-based) as an RGB image of exactly width x height pixels."""
        if self.whole_deck:
            if self._pdf is None:
                self._guarded(self._convert)
            index = slide_number - 1
        else:
            if self._pdf is None or self._pages is None or slide_number not in self._pages:
                last = slide_number if self._conversions < SINGLE_CONVERSIONS else self.slide_count
                self._conversions += 1
                self._guarded(lambda: self._convert(list(range(slide_number, last + 1))))
            assert self._pages is not None
            index = self._pages.index(slide_number)
        # A page that cannot be drawn fails alone; an interrupt releases everything.
        return self._guarded(lambda: self._rasterise(index, width, height), remember_failure=False)

    def _rasterise(self, index: int, width: int, height: int) -> Image.Image:
        def here() -> Image.Image:
            started = time.perf_counter()
            image = rasterise(self._pdf, index, width, height)
            log.debug(f"Page {index + 1} rasterised in {time.perf_counter() - started:.2f} s")
            return image

        return share_pages(self._ahead, self.slide_count, (index, width, height), here, lambda page: page.image)
