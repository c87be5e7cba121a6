"""Slides drawn by LibreOffice: the deck is converted to PDF once, pages are rasterised by PDFium.

Each opened deck gets a private temporary folder holding a copy of the deck,
a fresh LibreOffice profile (never the user's own), LibreOffice's scratch files
and the PDF. The folder is removed when the deck is closed, after any failure,
and at once when an interrupt (Ctrl-C, or a termination turned into an
exception) leaves the conversion or a render. ``soffice`` runs without a
shell, in its own process group, under a time limit; on timeout or interrupt
the whole group is killed.

With two or more cores, pages are shared with a helper process (see
``raster``): while a page is drawn and written here, the helper draws the
next one and encodes it as PNG; when that page is asked for, the helper
starts on the one after it, and the next is drawn here.
"""

from __future__ import annotations

import hashlib
import json
import logging
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import TYPE_CHECKING, Any

from . import external, renderers
from .errors import DeckError, RenderError
from .font_families import missing_office_families
from .raster import AheadDrawer, rasterise, share_pages, usable_cores
from .workfolders import make_private_folder

if TYPE_CHECKING:
    from PIL import Image

    from .renderers import DeckSource

log = logging.getLogger("hollex.pptstandin")

TIMEOUT_ENV = "ZANDREL_SOFFICE_TIMEOUT"
DEFAULT_TIMEOUT = 120.0
# The longest limit accepted: a day. Larger values only overflow the system's timers.
VERSION_TIMEOUT = 30.0
MEMORY_ENV = "ZANDREL_SOFFICE_MEMORY"
#: soffice's address space, in MiB, unless ZANDREL_SOFFICE_MEMORY says otherwise. A
#: conversion of a small deck reserves about 0.5 GiB; large decks of pictures stay under 2.
DEFAULT_MEMORY_MIB = 4096
MIN_MEMORY_MIB = 512
UNLIMITED = "unlimited"
INSTALL_LINE = (
    "sudo apt-get install --no-install-recommends libreoffice-impress-nogui "
    "fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2 fonts-wqy-microhei"
)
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

_PROFILE_XCU = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" \
xmlns:xs="http://www.w3.org/2001/XMLSchema" \
xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
{items}</oor:items>
"""
_VERSION_ITEM = """<item oor:path="/org.openoffice.Setup/Product">\
<prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>{version}</value></prop></item>
"""
# LibreOffice's replacement table. It replaces a font even where fontconfig would find a fallback
# for it ("Always"), so it lists only the fonts that are not installed.
_REPLACEMENT_ON = """<item oor:path="/org.openoffice.Office.Common/Font/Substitution">\
<prop oor:name="Replacement" oor:op="fuse"><value>true</value></prop></item>
"""
_REPLACEMENT_PAIR = """<item oor:path="/org.openoffice.Office.Common/Font/Substitution/FontPairs">\
<node oor:name="{node}" oor:op="replace">\
<prop oor:name="Always" oor:op="fuse"><value>true</value></prop>\
<prop oor:name="OnScreenOnly" oor:op="fuse"><value>false</value></prop>\
<prop oor:name="ReplaceFont" oor:op="fuse"><value>{office}</value></prop>\
<prop oor:name="SubstituteFont" oor:op="fuse"><value>{free}</value></prop>\
</node></item>
"""

#: Slides converted one at a time (``whole_deck`` false) before the next conversion takes the
#: slide asked for and every slide after it: each conversion loads the whole deck again.
SINGLE_CONVERSIONS = 4

# soffice path -> its version ("7.4.7.2"), or None when it did not say.
_version_cache: dict[str, str | None] = {}


_MACOS_SOFFICE = "/Applications/LibreOffice.app/Contents/MacOS/soffice"


def find_soffice() -> str | None:
    """Path of the ``soffice`` program on PATH (or in LibreOffice's macOS app), or None."""
    found = shutil.which("soffice")
    if not found and sys.platform == "darwin" and os.access(_MACOS_SOFFICE, os.X_OK):
        found = _MACOS_SOFFICE
    return found


def unavailable() -> str | None:
    """Why LibreOffice cannot draw here, or None when it can."""
    return None if find_soffice() else "LibreOffice (soffice) is not on PATH"


def timeout_from_env() -> float:
    """Seconds one LibreOffice call may take (``ZANDREL_SOFFICE_TIMEOUT``, default 120)."""
    return renderers.seconds_from_env(TIMEOUT_ENV, DEFAULT_TIMEOUT)


def memory_from_env() -> int | None:
    """soffice's address-space bound in bytes (``ZANDREL_SOFFICE_MEMORY`` in MiB, default 4096),
    or None for "unlimited"."""
    raw = os.environ.get(MEMORY_ENV, "").strip()
    if raw.lower() == UNLIMITED:
        return None
    if not raw:
        return DEFAULT_MEMORY_MIB * 1024**2
    if not raw.isdigit() or not MIN_MEMORY_MIB <= int(raw) <= 1024**2:
        raise ValueError(
            f"{MEMORY_ENV} must be a number of MiB from {MIN_MEMORY_MIB} to {1024**2}, or "
            f"'{UNLIMITED}'; got {raw!r}"
        )
    return int(raw) * 1024**2


def _bounded(memory: int | None) -> Any:
    """A preexec function putting the child under an address-space bound of ``memory`` bytes."""
    if memory is None:
        return None

    def apply() -> None:
        import resource

        try:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        except (ValueError, OSError):
            pass  # a system that cannot bound it runs unbounded

    return apply


# The prefix that runs soffice without a network (None: not probed yet; [] unavailable).
_sandbox: list[str] | None = None
_SANDBOX = ["unshare", "--user", "--map-current-user", "--net", "--"]


def network_sandbox() -> list[str]:
    """The command prefix that gives soffice no network, where this system offers one; else [].

    A second layer under the links policy: even a link that slipped through
    would find no network. Probed once per process.
    """
    global _sandbox
    if _sandbox is None:
        _sandbox = []
        unshare = shutil.which("unshare") if sys.platform.startswith("linux") else None
        if unshare:
            try:
                code = subprocess.run(
                    [unshare, *_SANDBOX[1:], "true"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, timeout=10,
                ).returncode
            except (OSError, subprocess.SubprocessError):
                code = 1
            if code == 0:
                _sandbox = [unshare, *_SANDBOX[1:]]
        log.debug(f"soffice runs {'without a network' if _sandbox else 'with the network: no sandbox here'}")
    return _sandbox


def _private_home(folder: Path) -> dict[str, str]:
    """Environment giving soffice a home of its own in ``folder`` (nothing is created in the user's).

    The user's own fonts stay visible: ``$XDG_DATA_HOME/fonts`` is read where
    it is, and ``~/.fonts`` is linked into the private home.
    """
    home = folder / "home"
    home.mkdir()
    env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"), "XDG_CACHE_HOME": str(home / ".cache")}
    real = os.environ.get("HOME", "")
    if real and os.path.isdir(real):
        env["XDG_DATA_HOME"] = os.environ.get("XDG_DATA_HOME") or os.path.join(real, ".local", "share")
        fonts = os.path.join(real, ".fonts")
        if os.path.isdir(fonts):
            (home / ".fonts").symlink_to(fonts)
    return env


def _group_members_exist(pgid: int) -> bool | None:
    """Whether any process is still in process group ``pgid`` (None when unknowable)."""
    try:
        entries = os.listdir("/proc")
    except OSError:
        return None
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stream:
                stat = stream.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2 :].split()
        if len(fields) > 2 and int(fields[2]) == pgid:
            return True
    return False


def _kill_group(pgid: int) -> None:
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _stop(proc: subprocess.Popen[bytes]) -> None:
    """Kill the process's whole group and reap it, without waiting on its output pipes."""
    _kill_group(proc.pid)
    for stream in (proc.stdout, proc.stderr):
        stream.close()
    proc.wait()


def run_in_own_group(
    args: list[str], timeout: float, env: dict[str, str] | None = None, cwd: str | None = None,
    memory: int | None = None,
) -> tuple[int, str, str]:
    """Run ``args`` (no shell) in a new session; kill its whole group on timeout or interrupt.

    ``memory``: an address-space bound in bytes for the process and its children.
    Returns (returncode, stdout, stderr) as text. Raises TimeoutError after ``timeout``
    seconds; no process of the group is left behind either way.
    """
    proc = subprocess.Popen(
        args,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=env,
        cwd=cwd,
        start_new_session=True,
        preexec_fn=_bounded(memory),
    )
    pgid = proc.pid
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        _stop(proc)
        raise TimeoutError(f"{Path(args[0]).name} did not finish within {timeout:g} s") from None
    except BaseException:
        _stop(proc)
        raise
    # A helper that closed its output streams may outlive the main process.
    if _group_members_exist(pgid) is not False:
        _kill_group(pgid)
    return (
        proc.returncode,
        out.decode("utf-8", "replace"),
        err.decode("utf-8", "replace"),
    )


def soffice_version(soffice: str, timeout: float = VERSION_TIMEOUT) -> str | None:
    """LibreOffice's version ("7.4.7.2"; measured once per process), or None when it does not say.

    Raises RenderError when ``soffice --version`` takes longer than ``timeout``
    seconds: a program that cannot say its version will not convert a deck either.
    """
    if soffice not in _version_cache:
        version = None
        # Even asking its version, soffice would make itself at home: give it a home of its own.
        folder = make_private_folder()
        try:
            env = dict(os.environ, TMPDIR=str(folder), TMP=str(folder), TEMP=str(folder))
            env.update(_private_home(folder))
            _, out, _ = run_in_own_group([soffice, "--version"], timeout, env=env, cwd=str(folder))
            match = re.search(r"\d+(?:\.\d+)+", out)
            if match:
                version = match.group(0)
        except TimeoutError:  # (before OSError, of which it is a kind)
            raise RenderError(
                f"LibreOffice did not answer 'soffice --version' within {timeout:g} s "
                f"(set {TIMEOUT_ENV} to allow longer)"
            ) from None
        except OSError:
            pass  # the conversion then says what is wrong with the program
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        _version_cache[soffice] = version
    return _version_cache[soffice]


def _profile_settings(version: str | None) -> str:
    """The profile's settings: the version (sparing LibreOffice its first-start checks) when
    known, and the same stand-ins for missing office fonts as the built-in renderer draws with."""
    items = []
    major_minor = re.match(r"\d+\.\d+", version or "")
    if major_minor:
        items.append(_VERSION_ITEM.format(version=major_minor.group(0)))
    items.append(_REPLACEMENT_ON)
    for number, (office, free) in enumerate(missing_office_families().items()):
        items.append(_REPLACEMENT_PAIR.format(node=f"_{number}", office=office, free=free))
    return _PROFILE_XCU.format(items="".join(items))


def _seed_profile(profile: Path, version: str | None) -> None:
    """A fresh profile holding our settings."""
    user = profile / "user"
    user.mkdir(parents=True)
    (user / "registrymodifications.xcu").write_text(_profile_settings(version), encoding="utf-8")


def _pipe_socket(profile_url: str) -> Path:
    """The socket that LibreOffice creates for a profile (removed here after a kill)."""
    digest = hashlib.md5(profile_url.encode("utf-16-le")).hexdigest()
    return Path("/tmp") / f"OSL_PIPE_{os.getuid()}_SingleOfficeIPC_{digest}"


def _last_line(text: str) -> str:
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    # LibreOffice prints this on every start without Java; it explains nothing.
    lines = [line for line in lines if "javaldx" not in line]
    return lines[-1] if lines else ""


def _out_of_memory(err: str) -> bool:
    """Whether LibreOffice said that an allocation failed."""
    return "bad_alloc" in err or "out of memory" in err.lower() or "Cannot allocate memory" in err


def _crash_signal(code: int) -> signal.Signals | None:
    """The signal that ended LibreOffice: as -N for soffice itself, or as
    128 + N from its launcher. An allocation that fails where nothing checks
    it ends this way too, but so does any other crash."""
    for number in (-code, code - 128):
        if number in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS):
            return signal.Signals(number)
    return None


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
        timeout: float = DEFAULT_TIMEOUT,
        rasterise_ahead: bool | None = None,
        links_policy: str = external.OFF,
        memory: int | None = DEFAULT_MEMORY_MIB * 1024**2,
        whole_deck: bool = True,
    ) -> None:
        """``rasterise_ahead``: draw the next page in a helper process (None: when there are two cores).

        ``whole_deck``: convert the whole deck once (True), or only the slide asked
        for, in one conversion per slide (False: for a few slides of a long deck);
        after ``SINGLE_CONVERSIONS`` of those, the next one takes the rest of the deck.

        ``links_policy``: what of the deck's external links LibreOffice may follow
        (``external.OFF``: none; ``external.LOCAL``: local files only).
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
        links = external.read_links(self._deck_copy, policy, self.deck_path.absolute().parent)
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
    def from_deck(cls, deck: DeckSource) -> LibreOfficeRenderer:
        """The renderer for an opened deck, with the time limit from ``ZANDREL_SOFFICE_TIMEOUT``,
        the memory bound from ``ZANDREL_SOFFICE_MEMORY`` and the links policy from ``ZANDREL_EXTERNAL_LINKS``."""
        return cls(
            deck.path, deck.slide_count, deck.slide_size_emu, timeout=timeout_from_env(),
            links_policy=external.policy_from_env(), memory=memory_from_env(),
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
        _seed_profile(profile, version)
        profile_url = profile.as_uri()
        args = self._command(profile_url, outdir, slides)
        # LibreOffice's own scratch files (lu*.tmp) land in our folder.
        env = dict(os.environ, TMPDIR=str(scratch), TMP=str(scratch), TEMP=str(scratch))
        env.update(_private_home(folder))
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
            _pipe_socket(profile_url).unlink(missing_ok=True)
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
                self._ahead = AheadDrawer("pdf", pdf_path, folder, renderers.PNG_COMPRESS_LEVEL)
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
            if _out_of_memory(err):
                return RenderError(f"LibreOffice ran out of its memory bound of {bound} converting '{name}' ({advice})")
            crash = _crash_signal(code)
            if crash is not None:
                return RenderError(
                    f"LibreOffice crashed ({crash.name}) converting '{name}'; if it ran short of memory, "
                    f"its bound is {bound} ({advice})"
                )
        reason = _last_line(err) or "no PDF was written"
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
