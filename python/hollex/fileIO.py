"""File helpers for the presentation tools.

Listing and interactively choosing files in a directory, reading YAML
configuration, writing templates and generated documents atomically, and
preparing output directories.

Console prompts read ``sys.stdin`` line by line (looked up at call time) and
print to standard output; an empty answer, end of input or a missing/closed
standard input cancels the choice, so nothing ever waits on a finished input.
"""

from __future__ import annotations

import logging
import os
import sys
import tempfile
from pathlib import Path
from typing import Iterable, Sequence

import click
import yaml

from .app_logging import lazy_logger

__all__ = [
    "ConfigError",
    "scan_and_select_files",
    "find_files_with_extensions",
    "interactive_select_files",
    "save_yaml_template",
    "load_yaml_string",
    "load_yaml_config",
    "setup_output_dir",
    "save_local_file_content",
]

_log = lazy_logger("fileIO")

# Office writes "~$name.pptx" owner files beside documents that are open.
_LOCK_PREFIX = "~$"


class ConfigError(ValueError):
    """A configuration text or file that cannot be used; the message is one line."""


# --------------------------------------------------------------------------
# Listing and choosing files
# --------------------------------------------------------------------------

def _normalise_extensions(extensions: str | Iterable[str]) -> tuple[str, ...]:
    if isinstance(extensions, str):
        extensions = [extensions]
    result = []
    for ext in extensions:
        ext = ext.strip().casefold()
        if ext and not ext.startswith("."):
            ext = "." + ext
        if ext:
            result.append(ext)
    return tuple(result)


def _has_extension(name: str, extensions: tuple[str, ...]) -> bool:
    folded = name.casefold()
    return any(folded.endswith(ext) and len(folded) > len(ext) for ext in extensions)


def _sort_key(name: str) -> tuple[str, str]:
    return (name.casefold(), name)


def find_files_with_extensions(
    directory: str | os.PathLike,
    extensions: str | Iterable[str],
    recursive: bool = False,
    prefix: str = "",
) -> tuple[list[str], list[str]]:
    """List the files in ``directory`` whose name ends with one of ``extensions``.

    Returns a pair ``(paths, names)`` of lists of str, in the same order,
    sorted by name (case-insensitively, ties broken by the exact name):

    - ``paths[i]`` is ``os.path.join(directory, relative_name)``, so with
      ``directory="./"`` it is e.g. ``"./config.yaml"``, usable from the working
      directory;
    - ``names[i]`` is the name relative to ``directory`` (just the file name
      unless ``recursive``), for display.

    Matching rules:

    - extensions are compared case-insensitively; a leading dot is optional
      (``"pptx"`` and ``".PPTX"`` both match ``deck.pptx``);
    - ``prefix`` is compared case-insensitively against the file's own name
      (not its directory), so ``prefix="config"`` matches ``Config_a.yaml``;
    - only regular files count (a symlink to a file counts, a directory
      named ``x.yaml`` does not);
    - Office lock files (names starting with ``"~$"``) are never listed;
    - ``recursive=True`` also walks subdirectories (symlinked directories are
      not followed; unreadable subdirectories are skipped).

    A ``directory`` that does not exist or cannot be listed raises ``OSError``.
    """
    exts = _normalise_extensions(extensions)
    folded_prefix = prefix.casefold()
    base = os.fspath(directory)

    def wanted(file_name: str) -> bool:
        return (
            not file_name.startswith(_LOCK_PREFIX)
            and file_name.casefold().startswith(folded_prefix)
            and _has_extension(file_name, exts)
        )

    found: list[tuple[str, str]] = []  # (relative name, path)
    if recursive:
        # Surface a missing/unreadable top directory as an error, as the
        # non-recursive branch does; deeper failures are skipped.
        with os.scandir(base):
            pass
        for root, dirs, files in os.walk(base):
            dirs.sort(key=_sort_key)
            for file_name in files:
                full = os.path.join(root, file_name)
                if wanted(file_name) and os.path.isfile(full):
                    rel = os.path.relpath(full, base)
                    found.append((rel, full))
    else:
        with os.scandir(base) as entries:
            for entry in entries:
                try:
                    is_file = entry.is_file()
                except OSError:
                    is_file = False
                if is_file and wanted(entry.name):
                    found.append((entry.name, os.path.join(base, entry.name)))

    found.sort(key=lambda item: _sort_key(item[0]))
    return [path for _, path in found], [name for name, _ in found]


def _read_answer() -> str | None:
    """One line from the current standard input, or None at its end."""
    stream = sys.stdin
    if stream is None or getattr(stream, "closed", False):
        return None
    try:
        line = stream.readline()
    except (OSError, ValueError):  # closed, invalid handle, undecodable input
        return None
    if not line:
        return None  # end of input
    return line.strip()


def interactive_select_files(
    paths: Sequence[str],
    names: Sequence[str],
    extension: str = "",
) -> list[tuple[str, str]]:
    """Ask the user to pick one file from a numbered list of ``names``.

    The list and the prompt go to standard output; answers are read line by
    line from ``sys.stdin`` as it is at call time. An empty answer (Enter),
    end of input, or no usable standard input cancels and returns ``[]``. A
    wrong answer (not a number, out of range) prints a short note and asks
    again.

    ``extension``, when not empty, offers only the entries whose name ends
    with it (case-insensitive); ``""`` offers every entry.

    Returns ``[(path, name)]`` for the chosen entry, or ``[]``.
    """
    if len(paths) != len(names):
        raise ValueError(f"paths and names differ in length ({len(paths)} != {len(names)})")
    exts = _normalise_extensions(extension) if extension else ()
    choices = [
        (path, name)
        for path, name in zip(paths, names)
        if not exts or _has_extension(str(name), exts)
    ]
    if not choices:
        click.echo("⚠️ 沒有可選擇的檔案。")
        return []

    for number, (_, name) in enumerate(choices, start=1):
        click.echo(f"  [{number}] {name}")
    count = len(choices)
    prompt = f"請輸入編號 (1-{count}，直接按 Enter 取消): "
    while True:
        click.echo(prompt, nl=False)
        answer = _read_answer()
        if answer is None:
            click.echo("")  # end the prompt line
            return []
        if answer == "":
            return []
        try:
            number = int(answer)
        except ValueError:
            number = 0
        if 1 <= number <= count:
            path, name = choices[number - 1]
            return [(path, name)]
        click.echo(f"⚠️ 無效的選擇：{answer}，請輸入 1 到 {count} 之間的數字。")


def scan_and_select_files(
    directory: str | os.PathLike,
    extensions: str | Iterable[str],
    recursive: bool = False,
    label: str = "檔案",
    logger: logging.Logger | None = None,
) -> list[tuple[str, str]]:
    """Let the user choose one file of the given kind from ``directory``.

    Candidates come from :func:`find_files_with_extensions` (sorted, lock
    files excluded). None: a warning is logged and ``[]`` returned. Exactly
    one: it is taken without asking and an info line names it. Several: a
    numbered prompt (:func:`interactive_select_files`).

    Returns ``[(path, name)]`` for the chosen file (``path`` as listed, e.g.
    ``"./deck.pptx"``), or ``[]`` when nothing was found or chosen.
    """
    log = logger or _log
    exts = _normalise_extensions(extensions)
    paths, names = find_files_with_extensions(directory, exts, recursive=recursive)
    if not paths:
        log.warning(f"⚠️ 在 {os.fspath(directory)} 找不到任何{label} ({', '.join(exts)})")
        return []
    if len(paths) == 1:
        log.info(f"✅ 偵測到僅有單一{label}，已自動選用：{names[0]}")
        return [(paths[0], names[0])]
    click.echo(f"\n--- 💬 偵測到多個{label}，請選擇一個使用 (直接按 Enter 取消) ---")
    return interactive_select_files(paths, names)


# --------------------------------------------------------------------------
# YAML
# --------------------------------------------------------------------------

def _one_line(text: str) -> str:
    return " ".join(str(text).split())


def _describe_yaml_error(exc: yaml.YAMLError) -> str:
    if isinstance(exc, yaml.MarkedYAMLError):
        parts = [p for p in (exc.context, exc.problem) if p]
        reason = "; ".join(_one_line(p) for p in parts) or type(exc).__name__
        mark = exc.problem_mark or exc.context_mark
        if mark is not None:
            reason += f" (line {mark.line + 1}, column {mark.column + 1})"
        return reason
    return _one_line(str(exc)) or type(exc).__name__


def _type_name(value: object) -> str:
    return {list: "a list", str: "a text", int: "a number", float: "a number", bool: "a boolean"}.get(
        type(value), type(value).__name__
    )


def _parse_mapping(text: str, what: str) -> dict:
    try:
        data = yaml.safe_load(text)
    except yaml.YAMLError as exc:
        raise ConfigError(f"invalid YAML in {what}: {_describe_yaml_error(exc)}") from None
    except RecursionError:
        raise ConfigError(f"invalid YAML in {what}: nested too deeply") from None
    if data is None:
        return {}
    if not isinstance(data, dict):
        raise ConfigError(f"{what} must be a mapping at the top level, not {_type_name(data)}")
    return data


def load_yaml_string(text: str, label: str = "YAML") -> dict:
    """Parse YAML ``text`` (``yaml.safe_load``) into a mapping.

    An empty document gives ``{}``. Invalid YAML, or a top level that is not a
    mapping, raises :class:`ConfigError` naming ``label`` and the reason.
    """
    return _parse_mapping(text, label)


def load_yaml_config(path: str | os.PathLike) -> dict:
    """Read the YAML configuration file ``path`` into a mapping.

    The file is read as UTF-8, with or without a byte-order mark. An empty
    document gives ``{}``. A file that cannot be read (missing, a directory,
    no permission, not UTF-8), is not valid YAML, or whose top level is not a
    mapping raises :class:`ConfigError` with a one-line message naming the
    file and the reason.
    """
    shown = os.fspath(path)
    try:
        raw = Path(path).read_bytes()
    except OSError as exc:
        if os.path.isdir(path):  # Windows reports a directory as "Permission denied"
            reason = "it is a directory"
        else:
            reason = exc.strerror or _one_line(str(exc)) or type(exc).__name__
        raise ConfigError(f"cannot read config '{shown}': {reason}") from None
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError as exc:
        raise ConfigError(
            f"cannot read config '{shown}': not UTF-8 text (byte {exc.start})"
        ) from None
    return _parse_mapping(text, f"config '{shown}'")


# --------------------------------------------------------------------------
# Writing files
# --------------------------------------------------------------------------

def _new_file_mode() -> int:
    """Permission bits an ordinary new file gets under the current umask."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _write_temp_beside(target: str, content: str) -> str:
    """Write ``content`` to a new temporary file in ``target``'s directory."""
    directory = os.path.dirname(target) or "."
    fd, temp = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.", suffix=".tmp", dir=directory)
    try:
        with open(fd, "w", encoding="utf-8", newline="") as handle:
            handle.write(content)
            handle.flush()
            os.fsync(handle.fileno())
    except BaseException:
        _remove_quietly(temp)
        raise
    return temp


def _remove_quietly(path: str) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass


def _atomic_replace(target: str, content: str) -> None:
    """Write ``content`` to ``target`` via a temporary file and ``os.replace``."""
    try:
        mode = os.stat(target).st_mode & 0o7777
    except OSError:
        mode = _new_file_mode()
    temp = _write_temp_beside(target, content)
    try:
        os.chmod(temp, mode)
        os.replace(temp, target)
    except BaseException:
        _remove_quietly(temp)
        raise


def _atomic_create(target: str, content: str) -> bool:
    """Create ``target`` with ``content`` only if no such name exists yet.

    The text is written to a temporary file first and then hard-linked into
    place, which fails rather than overwrite. Where hard links are not
    available, the file is created exclusively and written in place (a failed
    write removes it). Returns False if the name is taken.
    """
    temp = _write_temp_beside(target, content)
    try:
        os.chmod(temp, _new_file_mode())
        try:
            os.link(temp, target)
            return True
        except FileExistsError:
            return False
        except OSError:
            pass  # no hard links here; fall back to an exclusive create
    finally:
        _remove_quietly(temp)

    try:
        handle = open(target, "x", encoding="utf-8", newline="")
    except FileExistsError:
        return False
    try:
        with handle:
            handle.write(content)
    except BaseException:
        _remove_quietly(target)
        raise
    return True


def _free_names(filename: str):
    yield filename
    stem, suffix = os.path.splitext(filename)
    number = 1
    while True:
        yield f"{stem}_{number}{suffix}"
        number += 1


def save_yaml_template(content: str, filename: str | os.PathLike) -> str:
    """Write ``content`` (UTF-8) to a new file ``filename`` and return its path.

    An existing file is never overwritten: if ``filename`` is taken, the first
    free name of ``stem_1.ext``, ``stem_2.ext``, ... beside it is used instead.
    A relative ``filename`` is relative to the working directory. The file
    appears complete or not at all.
    """
    if not isinstance(content, str):
        raise TypeError(f"template content must be text, not {type(content).__name__}")
    for candidate in _free_names(os.fspath(filename)):
        if os.path.lexists(candidate):
            continue
        if _atomic_create(candidate, content):
            return candidate
    raise AssertionError("unreachable")  # pragma: no cover - the name generator is endless


def setup_output_dir(output_dir: str | os.PathLike, logger: logging.Logger | None = None) -> Path:
    """Create ``output_dir`` (with parents) if needed and return it as a Path.

    Raises ``NotADirectoryError`` if something other than a directory already
    sits at that path; other failures raise the ``OSError`` of ``mkdir``.
    """
    log = logger or _log
    path = Path(output_dir)
    if path.exists() and not path.is_dir():
        raise NotADirectoryError(f"output path '{os.fspath(output_dir)}' exists and is not a directory")
    path.mkdir(parents=True, exist_ok=True)
    log.info(f"✅ 輸出資料夾已就緒: {os.fspath(output_dir)}")
    return path


def save_local_file_content(
    path: str | os.PathLike,
    content: str,
    label: str = "檔案",
    logger: logging.Logger | None = None,
) -> str:
    """Write ``content`` (UTF-8) to ``path`` atomically and return the path as str.

    The text goes to a temporary file in the same directory, which then
    replaces ``path`` (an existing file there is replaced; its permission bits
    are kept). No directory is created, and a failed write leaves neither the
    temporary file nor a partial ``path`` behind.
    """
    if not isinstance(content, str):
        raise TypeError(f"{label} content must be text, not {type(content).__name__}")
    log = logger or _log
    target = os.fspath(path)
    _atomic_replace(target, content)
    log.info(f"✅ 已寫入{label}: {target}")
    return target
