"""Slides drawn by LibreOffice: the deck is converted to PDF once, pages are rasterised by PDFium.

Each opened deck gets a private temporary folder holding a copy of the deck,
a fresh LibreOffice profile (never the user's own), LibreOffice's scratch files
and the PDF. The folder is removed when the deck is closed and after any
failure. ``soffice`` runs without a shell, in its own process group, under a
time limit; on timeout the whole group is killed.
"""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from .errors import DeckError, RenderError

TIMEOUT_ENV = "ZANDREL_SOFFICE_TIMEOUT"
DEFAULT_TIMEOUT = 120.0
VERSION_TIMEOUT = 30.0
EMU_PER_POINT = 12700
# Page sizes in the PDF are rounded to 0.01 mm; allow a little more.
PAGE_SIZE_TOLERANCE_PT = 0.5

_PDF_FILTER_OPTIONS = {
    # Page N must be slide N, hidden slides included.
    "ExportHiddenSlides": {"type": "boolean", "value": "true"},
    # Keep pictures at full resolution: slides are rasterised large.
    "ReduceImageResolution": {"type": "boolean", "value": "false"},
    "UseLosslessCompression": {"type": "boolean", "value": "true"},
}

_PROFILE_XCU = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" \
xmlns:xs="http://www.w3.org/2001/XMLSchema" \
xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Product">\
<prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>{version}</value></prop></item>
</oor:items>
"""

_version_cache = {}


_MACOS_SOFFICE = "/Applications/LibreOffice.app/Contents/MacOS/soffice"


def find_soffice():
    """Path of the ``soffice`` program on PATH (or in LibreOffice's macOS app), or None."""
    found = shutil.which("soffice")
    if not found and sys.platform == "darwin" and os.access(_MACOS_SOFFICE, os.X_OK):
        found = _MACOS_SOFFICE
    return found


def timeout_from_env():
    """Seconds one LibreOffice conversion may take (``ZANDREL_SOFFICE_TIMEOUT``, default 120)."""
    raw = os.environ.get(TIMEOUT_ENV, "").strip()
    if not raw:
        return DEFAULT_TIMEOUT
    try:
        value = float(raw)
    except ValueError:
        value = float("nan")
    if not value > 0 or value == float("inf"):
        raise ValueError(f"{TIMEOUT_ENV} must be a positive number of seconds, got {raw!r}")
    return value


def _group_members_exist(pgid):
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


def _kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _stop(proc):
    """Kill the process's whole group and reap it, without waiting on its output pipes."""
    _kill_group(proc.pid)
    for stream in (proc.stdout, proc.stderr):
        stream.close()
    proc.wait()


def run_in_own_group(args, timeout, env=None, cwd=None):
    """Run ``args`` (no shell) in a new session; kill its whole group on timeout or interrupt.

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


def soffice_version(soffice):
    """LibreOffice's "major.minor" version (measured once per process), or None."""
    if soffice not in _version_cache:
        version = None
        try:
            _, out, _ = run_in_own_group([soffice, "--version"], VERSION_TIMEOUT)
            match = re.search(r"(\d+)\.(\d+)", out)
            if match:
                version = f"{match.group(1)}.{match.group(2)}"
        except (OSError, TimeoutError):
            pass
        _version_cache[soffice] = version
    return _version_cache[soffice]


def _seed_profile(profile, version):
    """A fresh profile that records the version, sparing LibreOffice its first-start checks."""
    user = profile / "user"
    user.mkdir(parents=True)
    if version:
        (user / "registrymodifications.xcu").write_text(
            _PROFILE_XCU.format(version=version), encoding="utf-8"
        )


def _pipe_socket(profile_url):
    """The socket that LibreOffice creates for a profile (removed here after a kill)."""
    digest = hashlib.md5(profile_url.encode("utf-16-le")).hexdigest()
    return Path("/tmp") / f"OSL_PIPE_{os.getuid()}_SingleOfficeIPC_{digest}"


def _last_line(text):
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    # LibreOffice prints this on every start without Java; it explains nothing.
    lines = [line for line in lines if "javaldx" not in line]
    return lines[-1] if lines else ""


class LibreOfficeRenderer:
    """Renders the slides of one opened deck through a single LibreOffice conversion."""

    def __init__(self, deck_path, slide_count, slide_size_emu, timeout=DEFAULT_TIMEOUT):
        self.soffice = find_soffice()
        if not self.soffice:
            raise RenderError("LibreOffice (soffice) is not on PATH")
        self.deck_path = Path(deck_path)
        self.slide_count = slide_count
        self.slide_size_emu = slide_size_emu
        self.timeout = timeout
        self.conversions = 0
        self._pdf = None
        self._failure = None
        self._folder = Path(tempfile.mkdtemp(prefix="zandrel-lo-"))
        try:
            # LibreOffice reads a private copy: the user's deck may change or
            # vanish after Open, and nothing is ever written next to it.
            self._deck_copy = self._folder / "deck.pptx"
            shutil.copyfile(self.deck_path, self._deck_copy)
        except BaseException as exc:
            self.close()
            if isinstance(exc, OSError):
                raise DeckError(
                    f"Cannot copy presentation '{self.deck_path}': {exc.strerror or exc}"
                ) from exc
            raise

    @property
    def folder(self):
        return self._folder

    def close(self):
        """Close the PDF and remove the temporary folder. Safe to call more than once."""
        pdf, self._pdf = self._pdf, None
        if pdf is not None:
            pdf.close()
        if self._folder is not None:
            shutil.rmtree(self._folder, ignore_errors=True)
            self._folder = None

    def _convert(self):
        folder = self._folder
        if folder is None:
            raise RenderError("The presentation is closed")
        profile = folder / "profile"
        scratch = folder / "tmp"
        outdir = folder / "pdf"
        for path in (profile, scratch, outdir):
            shutil.rmtree(path, ignore_errors=True)
        scratch.mkdir()
        outdir.mkdir()
        _seed_profile(profile, soffice_version(self.soffice))
        profile_url = profile.as_uri()
        args = [
            self.soffice,
            "--headless",
            "--invisible",
            "--norestore",
            "--nologo",
            "--nodefault",
            "--nolockcheck",
            f"-env:UserInstallation={profile_url}",
            "--convert-to",
            "pdf:impress_pdf_Export:" + json.dumps(_PDF_FILTER_OPTIONS, separators=(",", ":")),
            "--outdir",
            str(outdir),
            str(self._deck_copy),
        ]
        # LibreOffice's own scratch files (lu*.tmp) land in our folder.
        env = dict(os.environ, TMPDIR=str(scratch), TMP=str(scratch), TEMP=str(scratch))
        name = self.deck_path.name
        try:
            _, _, err = run_in_own_group(args, self.timeout, env=env, cwd=str(folder))
        except TimeoutError:
            _pipe_socket(profile_url).unlink(missing_ok=True)
            raise RenderError(
                f"LibreOffice did not convert '{name}' within {self.timeout:g} s "
                f"(set {TIMEOUT_ENV} to allow longer)"
            ) from None
        except OSError as exc:
            raise RenderError(f"Cannot start LibreOffice ({self.soffice}): {exc.strerror or exc}") from exc
        finally:
            shutil.rmtree(profile, ignore_errors=True)
            shutil.rmtree(scratch, ignore_errors=True)
        self.conversions += 1
        pdf_path = outdir / "deck.pdf"
        if not pdf_path.is_file():
            reason = _last_line(err) or "no PDF was written"
            raise RenderError(f"LibreOffice could not convert '{name}': {reason}")
        self._pdf = self._open_checked_pdf(pdf_path)

    def _open_checked_pdf(self, pdf_path):
        import pypdfium2 as pdfium

        name = self.deck_path.name
        try:
            pdf = pdfium.PdfDocument(str(pdf_path))
        except pdfium.PdfiumError as exc:
            raise RenderError(f"LibreOffice wrote an unreadable PDF for '{name}': {exc}") from exc
        try:
            if len(pdf) != self.slide_count:
                raise RenderError(
                    f"LibreOffice produced {len(pdf)} page(s) for the {self.slide_count} "
                    f"slide(s) of '{name}'"
                )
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

    def render(self, slide_number, width, height):
        """Slide ``slide_number`` (1-based) as an RGB image of exactly width x height pixels."""
        import pypdfium2 as pdfium
        import pypdfium2.raw as pdfium_c

        if self._failure is not None:
            raise RenderError(self._failure)
        if self._pdf is None:
            try:
                self._convert()
            except BaseException as exc:
                # Nothing of a failed conversion is kept, and it is not retried.
                self._failure = str(exc) or type(exc).__name__
                self.close()
                raise
        page = self._pdf[slide_number - 1]
        try:
            bitmap = pdfium.PdfBitmap.new_native(
                width, height, pdfium_c.FPDFBitmap_BGR, rev_byteorder=True
            )
            bitmap.fill_rect((255, 255, 255, 255), 0, 0, width, height)
            # Both dimensions are given: the page is scaled to exactly this box.
            pdfium_c.FPDF_RenderPageBitmap(
                bitmap, page, 0, 0, width, height, 0,
                pdfium_c.FPDF_ANNOT | pdfium_c.FPDF_REVERSE_BYTE_ORDER,
            )
            image = bitmap.to_pil()
            if image.mode != "RGB":
                image = image.convert("RGB")
            image.load()
            return image
        finally:
            page.close()
