"""What a deck file is, when it is not a presentation the tools can read.

A `.pptx` is a zip archive. A file that is not one (an empty file, a PDF, a
password-protected deck, an old binary `.ppt`, an OpenDocument presentation)
would only be reported by the deck reader as "Package not found"; here it is
named for what it is, in one line that says what to do.

:func:`deck_problem` looks at one file; :func:`unread_decks` lists the decks
in a folder that are in a format the tools do not read.
"""
from __future__ import annotations

import os
import shlex
import stat
import zipfile
from collections.abc import Iterable

import click
import olefile

from hollex import fileIO

#: Extensions of decks in a format the tools do not read, but LibreOffice converts.
UNREAD_EXTENSIONS = (".ppt", ".pps", ".odp")

_OLE_MAGIC = olefile.MAGIC  # an OLE compound file: old binary Office documents, encrypted OOXML
_PDF_MAGIC = b"%PDF-"
_ZIP_MAGICS = (b"PK\x03\x04", b"PK\x05\x06")
_ODP_MIMETYPE = "application/vnd.oasis.opendocument.presentation"
_OPENDOCUMENT = "application/vnd.oasis.opendocument."


class DeckUnreadable(click.ClickException):
    """A deck the run cannot read: one ``Error:`` line, exit status 1."""


def conversion_command(paths: Iterable[str]) -> str:
    """The command that converts ``paths`` into `.pptx` decks beside the working folder."""
    return "soffice --headless --convert-to pptx " + " ".join(shlex.quote(path) for path in paths)


def _shown(path: str) -> str:
    return os.path.normpath(path)


def _head(path: str, size: int) -> tuple[os.stat_result, bytes]:
    """The file's status and its first ``size`` bytes; a file that is not a
    regular one is never opened for reading (a FIFO would block)."""
    info = os.stat(path)
    if not stat.S_ISREG(info.st_mode):
        return info, b""
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_BINARY", 0) | getattr(os, "O_NONBLOCK", 0))
    with open(fd, "rb") as handle:
        info = os.fstat(fd)
        return info, handle.read(size) if stat.S_ISREG(info.st_mode) else b""


def _ole_problem(path: str, shown: str) -> str:
    try:
        with olefile.OleFileIO(path) as container:
            encrypted = container.exists("EncryptedPackage")
            powerpoint = container.exists("PowerPoint Document")
    except (OSError, ValueError):  # a damaged container (olefile's errors are OSErrors)
        encrypted = powerpoint = False
    if encrypted:
        return f"'{shown}' is password-protected; save a copy without a password"
    if powerpoint or shown.casefold().endswith((".ppt", ".pps")):
        return (f"'{shown}' is a PowerPoint 97-2003 presentation, which is not read; "
                f"convert it with: {conversion_command([shown])}")
    return f"'{shown}' is an old binary Office document, not a PowerPoint presentation (.pptx)"


def _zip_problem(path: str, shown: str) -> str | None:
    try:
        with zipfile.ZipFile(path) as archive:
            names = set(archive.namelist())
            mimetype = archive.read("mimetype")[:200].decode("ascii", "replace").strip() if "mimetype" in names else ""
    except (OSError, zipfile.BadZipFile, ValueError, EOFError, KeyError):
        return None  # a damaged archive: the deck reader says what is wrong with it
    if mimetype.startswith(_ODP_MIMETYPE):
        return (f"'{shown}' is an OpenDocument presentation, which is not read; "
                f"convert it with: {conversion_command([shown])}")
    if mimetype.startswith(_OPENDOCUMENT):
        return f"'{shown}' is an OpenDocument file ({mimetype}), not a PowerPoint presentation"
    if "[Content_Types].xml" not in names:
        return f"'{shown}' is a zip archive, not a PowerPoint presentation (.pptx)"
    return None


def deck_problem(path: str) -> str | None:
    """Why the file at ``path`` cannot be read as a `.pptx` deck, in one line, or None when it may be one.

    None does not promise a readable deck: a damaged one is still reported
    by the deck reader itself.
    """
    shown = _shown(path)
    try:
        info, head = _head(path, 8)
    except OSError as exc:
        return f"cannot read '{shown}': {exc.strerror or exc}"
    if stat.S_ISDIR(info.st_mode):
        return f"'{shown}' is a folder, not a presentation"
    if not stat.S_ISREG(info.st_mode):
        return f"'{shown}' is not a regular file"
    if info.st_size == 0:
        return f"'{shown}' is empty (0 bytes); it holds no presentation"
    if head.startswith(_OLE_MAGIC):
        return _ole_problem(path, shown)
    if head.startswith(_PDF_MAGIC):
        return f"'{shown}' is a PDF document, not a PowerPoint presentation; use the .pptx it was made from"
    if head.startswith(_ZIP_MAGICS):
        return _zip_problem(path, shown)
    return f"'{shown}' is not a PowerPoint presentation: a .pptx deck is a zip archive, and this file is not one"


def check_deck(path: str) -> None:
    """Raise :class:`DeckUnreadable` when ``path`` is not a deck the run can read."""
    problem = deck_problem(path)
    if problem is not None:
        raise DeckUnreadable(problem)


def unread_decks(folder: str) -> list[str]:
    """Paths of the decks in ``folder`` (not its subfolders) in a format the tools do not read."""
    paths, _ = fileIO.find_files_with_extensions(folder, UNREAD_EXTENSIONS, recursive=False)
    return paths


def refuse_unread_only(folder: str) -> None:
    """No `.pptx` was found in ``folder``: when it holds decks in a format that
    is not read, raise :class:`DeckUnreadable` naming them and the conversion."""
    try:
        found = [_shown(path) for path in unread_decks(folder)]
    except OSError:
        return
    if not found:
        return
    listed = ", ".join(found[:5]) + (", ..." if len(found) > 5 else "")
    raise DeckUnreadable(
        f"no .pptx deck in '{_shown(folder)}', but {len(found)} deck(s) in a format that is not read "
        f"(PowerPoint 97-2003 or OpenDocument): {listed}; convert with: {conversion_command(found)}"
    )
