"""File helpers for the presentation tools.

Listing and interactively choosing files in a directory, reading YAML
configuration, writing templates and generated documents atomically, and
preparing output directories.

Console prompts read ``sys.stdin`` line by line (looked up at call time) and
print to standard output; an empty answer, end of input or a missing/closed
standard input cancels the choice, so nothing ever waits on a finished input.
"""

from __future__ import annotations

import contextlib
import contextvars
import fnmatch
import logging
import os
import stat
import struct
import sys
import tempfile
import zipfile
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterable, Iterator, Sequence

import click
import yaml

from .app_logging import lazy_logger
from .cut_names import CUT_IMAGE_PATTERN
from .text import describe, one_line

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
    "archive_inflation_problem",
    "planted_links",
    "PlantedLinkError",
    "FileChoice",
    "file_choice",
    "checking_configs",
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
    wanted = _file_name_filter(_normalise_extensions(extensions), prefix.casefold())
    base = os.fspath(directory)
    found = _files_below(base, wanted) if recursive else _files_in(base, wanted)
    found.sort(key=lambda item: _sort_key(item[0]))
    return [path for _, path in found], [name for name, _ in found]


def _file_name_filter(exts: tuple[str, ...], folded_prefix: str) -> Callable[[str], bool]:
    """Whether a file's own name is listed: no Office lock file, the prefix and one of the extensions."""

    def wanted(file_name: str) -> bool:
        return (
            not file_name.startswith(_LOCK_PREFIX)
            and file_name.casefold().startswith(folded_prefix)
            and _has_extension(file_name, exts)
        )

    return wanted


def _files_in(base: str, wanted: Callable[[str], bool]) -> list[tuple[str, str]]:
    """(name, path) of the wanted regular files directly in ``base``."""
    found = []
    with os.scandir(base) as entries:
        for entry in entries:
            try:
                is_file = entry.is_file()
            except OSError:
                is_file = False
            if is_file and wanted(entry.name):
                found.append((entry.name, os.path.join(base, entry.name)))
    return found


def _files_below(base: str, wanted: Callable[[str], bool]) -> list[tuple[str, str]]:
    """(relative name, path) of the wanted regular files in ``base`` and its
    subdirectories (symlinked directories not followed, unreadable ones skipped)."""
    # Surface a missing/unreadable top directory as an error, as the
    # non-recursive listing does; deeper failures are skipped.
    with os.scandir(base):
        pass
    found = []
    for root, dirs, files in os.walk(base):
        dirs.sort(key=_sort_key)
        for file_name in files:
            full = os.path.join(root, file_name)
            if wanted(file_name) and os.path.isfile(full):
                found.append((os.path.relpath(full, base), full))
    return found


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
    return _ask(paths, names, extension)[0]


def _ask(
    paths: Sequence[str],
    names: Sequence[str],
    extension: str = "",
) -> tuple[list[tuple[str, str]], list[str]]:
    """The choice as :func:`interactive_select_files` makes it, and the answers it refused, in order."""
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
        return [], []

    for number, (_, name) in enumerate(choices, start=1):
        click.echo(f"  [{number}] {name}")
    count = len(choices)
    prompt = f"請輸入編號 (1-{count}，直接按 Enter 取消): "
    refused: list[str] = []
    while True:
        click.echo(prompt, nl=False)
        answer = _read_answer()
        if answer is None:
            click.echo("")  # end the prompt line
            return [], refused
        if answer == "":
            return [], refused
        try:
            number = int(answer)
        except ValueError:
            number = 0
        if 1 <= number <= count:
            path, name = choices[number - 1]
            return [(path, name)], refused
        refused.append(answer)
        click.echo(f"⚠️ 無效的選擇：{answer}，請輸入 1 到 {count} 之間的數字。")


#: Largest size, in bytes, that all entries of a chosen archive may inflate to.
ARCHIVE_MAX_INFLATED = 2 * 1024**3
#: Largest inflated/compressed ratio accepted, for one entry and for the whole
#: archive, once the inflated size passes :data:`ARCHIVE_RATIO_FLOOR`. Office
#: XML deflates 5-20 times; pictures and media hardly at all.
ARCHIVE_MAX_RATIO = 100
ARCHIVE_RATIO_FLOOR = 16 * 1024**2


def _size_text(size: int) -> str:
    for unit, scale in (("GiB", 1024**3), ("MiB", 1024**2), ("KiB", 1024)):
        if size >= scale:
            return f"{size / scale:.1f} {unit}"
    return f"{size} B"


_LOCAL_HEADER = struct.Struct("<4s22xHH")
_INFLATE_STEP = 1 << 20


def _inflates_past(stream, info: zipfile.ZipInfo) -> bool:
    """Whether the deflated entry ``info`` really inflates to more than the size it declares.

    The entry's data is inflated from the archive as it is, streamed, and at
    most one byte past the declared size is produced: a zip reader that
    trusts the data rather than the directory (as office programs do) would
    inflate all of it.
    """
    stream.seek(info.header_offset)
    signature, name_length, extra_length = _LOCAL_HEADER.unpack(stream.read(_LOCAL_HEADER.size))
    if signature != b"PK\x03\x04":
        return False  # a damaged archive: whatever opens it reports that
    stream.seek(info.header_offset + _LOCAL_HEADER.size + name_length + extra_length)
    inflater = zlib.decompressobj(-zlib.MAX_WBITS)
    allowed = info.file_size + 1
    produced = 0
    data = b""
    try:
        while not inflater.eof and produced < allowed:
            if not data:
                data = stream.read(64 * 1024)
            produced += len(inflater.decompress(data, min(_INFLATE_STEP, allowed - produced)))
            if not data:
                break
            data = inflater.unconsumed_tail
    except zlib.error:
        return False
    return produced > info.file_size


def archive_inflation_problem(path: str | os.PathLike) -> str | None:
    """Why the zip archive at ``path`` would inflate past a sane bound, or None.

    First the sizes the archive's directory declares are checked; then every
    deflated entry is inflated, streamed and never kept, to see that it
    inflates to no more than it declares (its size is what counts, not what the
    directory says), so at most :data:`ARCHIVE_MAX_INFLATED` bytes are ever
    inflated here. A file that is not a zip archive, or cannot be read, gives
    None: whatever opens it later reports that. The bounds: all entries
    together at most :data:`ARCHIVE_MAX_INFLATED` bytes, and past
    :data:`ARCHIVE_RATIO_FLOOR` bytes neither one entry nor the whole
    inflating more than :data:`ARCHIVE_MAX_RATIO` times its compressed size.
    """
    try:
        with zipfile.ZipFile(path) as archive:
            entries = archive.infolist()
    except (OSError, zipfile.BadZipFile, ValueError, EOFError):
        return None
    problem = _declared_inflation_problem(entries)
    if problem is not None:
        return problem
    try:
        with open(path, "rb") as stream:
            for info in entries:
                if info.compress_type == zipfile.ZIP_DEFLATED and _inflates_past(stream, info):
                    return (
                        f"其中 {info.filename} 宣稱解壓縮為 {_size_text(info.file_size)}，"
                        "實際解壓縮後超過此大小"
                    )
    except (OSError, struct.error):
        return None
    return None


def _declared_inflation_problem(entries: list[zipfile.ZipInfo]) -> str | None:
    """Why the sizes the archive's directory declares pass the bounds, or None."""
    total = sum(info.file_size for info in entries)
    packed = sum(info.compress_size for info in entries)
    if total > ARCHIVE_MAX_INFLATED:
        return f"解壓縮後共 {_size_text(total)}，超過上限 {_size_text(ARCHIVE_MAX_INFLATED)}"
    for info in entries:
        if info.file_size > ARCHIVE_RATIO_FLOOR and info.file_size > ARCHIVE_MAX_RATIO * max(info.compress_size, 1):
            return (
                f"其中 {info.filename} 由 {_size_text(info.compress_size)} 解壓縮為 "
                f"{_size_text(info.file_size)}，超過 {ARCHIVE_MAX_RATIO} 倍"
            )
    if total > ARCHIVE_RATIO_FLOOR and total > ARCHIVE_MAX_RATIO * max(packed, 1):
        return (
            f"由 {_size_text(packed)} 解壓縮為 {_size_text(total)}，超過 {ARCHIVE_MAX_RATIO} 倍"
        )
    return None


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

    A zip-based file (a ``.pptx`` is one) whose entries would inflate past a
    sane size (see :func:`archive_inflation_problem`) is left out with a
    warning naming it, before anything opens it; files that are not zip
    archives are offered as they are.

    Returns ``[(path, name)]`` for the chosen file (``path`` as listed, e.g.
    ``"./deck.pptx"``), or ``[]`` when nothing was found or chosen.
    """
    log = logger or _log
    exts = _normalise_extensions(extensions)
    choice = _FILE_CHOICE.get()
    if choice.preset is not None:
        paths, names = [choice.preset], [os.path.basename(choice.preset)]
    else:
        paths, names = find_files_with_extensions(directory, exts, recursive=recursive)
    kept_paths, kept_names = [], []
    for path, name in zip(paths, names):
        reason = archive_inflation_problem(path)
        if reason is None:
            kept_paths.append(path)
            kept_names.append(name)
        else:
            log.warning(f"⚠️ 略過{label} {name}：{reason}")
    if not paths and choice.preset is None and choice.none_found is not None:
        choice.none_found(os.fspath(directory))
    paths, names = kept_paths, kept_names
    if not paths:
        log.warning(f"⚠️ 在 {os.fspath(directory)} 找不到任何{label} ({', '.join(exts)})")
        return []
    if choice.preset is not None:
        log.info(f"✅ 已選用指定的{label}：{choice.preset}")
        return choice.chose([(paths[0], names[0])])
    if len(paths) == 1:
        log.info(f"✅ 偵測到僅有單一{label}，已自動選用：{names[0]}")
        return choice.chose([(paths[0], names[0])])
    click.echo(f"\n--- 💬 偵測到多個{label}，請選擇一個使用 (直接按 Enter 取消) ---")
    chosen, refused = _ask(paths, names)
    if not chosen and not _stdin_is_terminal():
        if refused and choice.refused is not None:
            choice.refused(names, refused[-1])
        if choice.unanswered is not None:
            choice.unanswered(names)
    return choice.chose(chosen)


# --------------------------------------------------------------------------
# YAML
# --------------------------------------------------------------------------

def _describe_yaml_error(exc: yaml.YAMLError) -> str:
    if isinstance(exc, yaml.MarkedYAMLError):
        parts = [p for p in (exc.context, exc.problem) if p]
        reason = "; ".join(one_line(p) for p in parts) or type(exc).__name__
        mark = exc.problem_mark or exc.context_mark
        if mark is not None:
            reason += f" (line {mark.line + 1}, column {mark.column + 1})"
        return reason
    return describe(exc)


def _type_name(value: object) -> str:
    return {list: "a list", str: "a text", int: "a number", float: "a number", bool: "a boolean"}.get(
        type(value), type(value).__name__
    )


#: Largest configuration file read, in bytes.
CONFIG_MAX_BYTES = 2 * 1024**2
#: Aliases may add at most this many values to a document when expanded.
ALIAS_EXPANSION_LIMIT = 1_000
# Expanded sizes are counted up to here only (a chain of aliases doubles them).
_SIZE_CAP = 1 << 62


def _expanded_size(root: yaml.Node, what: str) -> tuple[int, int]:
    """(values the document holds with every alias expanded, distinct values).

    Aliases make the node graph share nodes, so the count is memoised per
    node; a node that contains itself through an alias has no finite size.
    """
    sizes: dict[int, int] = {}
    on_path: set[int] = set()
    # Iterative post-order walk: deep nesting must not exhaust the C stack.
    stack: list[tuple[yaml.Node, bool]] = [(root, False)]
    # on_path holds the nodes whose (node, True) entry is on the stack: the
    # path from the root to the node being looked at.
    while stack:
        node, children_done = stack.pop()
        key = id(node)
        if children_done:
            on_path.discard(key)
            sizes[key] = min(1 + sum(sizes[id(child)] for child in _children(node)), _SIZE_CAP)
        elif key in on_path:
            raise ConfigError(f"{what} uses an alias inside the value it names (an endless document)")
        elif key not in sizes:
            on_path.add(key)
            stack.append((node, True))
            stack.extend((child, False) for child in _children(node) if id(child) not in sizes)
    return sizes[id(root)], len(sizes)


def _children(node: yaml.Node) -> list[yaml.Node]:
    if isinstance(node, yaml.SequenceNode):
        return list(node.value)
    if isinstance(node, yaml.MappingNode):
        return [part for pair in node.value for part in pair]
    return []


def _safe_load_bounded(text: str, what: str):
    """``yaml.safe_load(text)``, refusing documents whose aliases expand too far."""
    loader = yaml.SafeLoader(text)
    try:
        node = loader.get_single_node()
        if node is None:
            return None
        expanded, distinct = _expanded_size(node, what)
        if expanded - distinct > ALIAS_EXPANSION_LIMIT:
            raise ConfigError(
                f"{what} uses aliases that expand to more than {ALIAS_EXPANSION_LIMIT:,} extra values"
            )
        return loader.construct_document(node)
    finally:
        loader.dispose()


def _parse_mapping(text: str, what: str) -> dict:
    try:
        data = _safe_load_bounded(text, what)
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


class _NotReadable(Exception):
    """A path that is not read: not a regular file, or too large."""


def _read_regular_file(path: str | os.PathLike, limit: int) -> bytes:
    """The bytes of the regular file ``path``, at most ``limit`` of them.

    The file is opened without waiting (a FIFO does not block the open) and
    checked on the open handle, so a device, FIFO, socket or directory is
    refused before anything is read, and a file that grows while it is read
    is refused too.
    """
    flags = os.O_RDONLY | getattr(os, "O_BINARY", 0) | getattr(os, "O_NONBLOCK", 0)
    fd = os.open(path, flags)
    with open(fd, "rb") as handle:
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            raise _NotReadable("it is a directory")
        if not stat.S_ISREG(info.st_mode):
            raise _NotReadable("not a regular file")
        if info.st_size > limit:
            raise _NotReadable(
                f"{_size_text(info.st_size)} is too large for a configuration (at most {_size_text(limit)})"
            )
        data = handle.read(limit + 1)  # reads on to that many bytes or the end
        if len(data) > limit:
            raise _NotReadable(f"it grew past {_size_text(limit)} while being read")
        return data


def load_yaml_config(path: str | os.PathLike) -> dict:
    """Read the YAML configuration file ``path`` into a mapping.

    The file is read as UTF-8, with or without a byte-order mark. An empty
    document gives ``{}``. A file that cannot be read (missing, a directory,
    a device, FIFO or other special file, larger than
    :data:`CONFIG_MAX_BYTES`, no permission, not UTF-8), is not valid YAML,
    uses aliases that add more than :data:`ALIAS_EXPANSION_LIMIT` values or
    that refer into themselves, or whose top level is not a mapping raises
    :class:`ConfigError` with a one-line message naming the file and the
    reason. Otherwise the result is what ``yaml.safe_load`` gives.
    """
    shown = os.fspath(path)
    try:
        raw = _read_regular_file(path, CONFIG_MAX_BYTES)
    except _NotReadable as exc:
        raise ConfigError(f"cannot read config '{shown}': {exc}") from None
    except OSError as exc:
        if os.path.isdir(path):  # Windows reports a directory as "Permission denied"
            reason = "it is a directory"
        else:
            reason = exc.strerror or describe(exc)
        raise ConfigError(f"cannot read config '{shown}': {reason}") from None
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError as exc:
        raise ConfigError(
            f"cannot read config '{shown}': not UTF-8 text (byte {exc.start})"
        ) from None
    data = _parse_mapping(text, f"config '{shown}'")
    check = _CONFIG_CHECK.get()
    if check is not None:
        check(data, shown)
    return data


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


#: Names of the images that the tools write into an output directory.
OUTPUT_IMAGE_PATTERNS = (CUT_IMAGE_PATTERN,)


class PlantedLinkError(OSError):
    """A name the tools are about to write is a symbolic link or a hard link."""


def _is_link(path: str) -> bool:
    """Whether ``path`` is a symbolic link, or a file that has other names too (a hard link)."""
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISLNK(info.st_mode) or (stat.S_ISREG(info.st_mode) and info.st_nlink > 1)


def planted_links(directory: str | os.PathLike, patterns: Iterable[str]) -> list[str]:
    """Paths of the links in ``directory`` whose name matches one of
    ``patterns`` (shell wildcards, compared case-insensitively), sorted.

    A link is a symbolic link, or a regular file with more than one name (a
    hard link): writing to such a name would write into a file that is also
    elsewhere. A directory that cannot be listed gives an empty list.
    """
    folded = [pattern.casefold() for pattern in patterns]
    found = []
    try:
        with os.scandir(directory) as entries:
            for entry in entries:
                name = entry.name.casefold()
                if any(fnmatch.fnmatchcase(name, pattern) for pattern in folded) and _is_link(entry.path):
                    found.append(entry.path)
    except OSError:
        return []
    return sorted(found, key=_sort_key)


def setup_output_dir(output_dir: str | os.PathLike, logger: logging.Logger | None = None) -> Path:
    """Create ``output_dir`` (with parents) if needed and return it as a Path.

    Raises ``NotADirectoryError`` if something other than a directory already
    sits at that path, and :class:`PlantedLinkError` (naming it) if an image
    name that the tools write there (:data:`OUTPUT_IMAGE_PATTERNS`) is a
    symbolic link or a hard link, so no image is ever written through a link
    into another file; other failures raise the ``OSError`` of ``mkdir``.
    """
    log = logger or _log
    path = Path(output_dir)
    if path.exists() and not path.is_dir():
        raise NotADirectoryError(f"output path '{os.fspath(output_dir)}' exists and is not a directory")
    links = planted_links(path, OUTPUT_IMAGE_PATTERNS)
    if links:
        kind = "a symbolic link" if os.path.islink(links[0]) else "a hard link (the file has another name too)"
        raise PlantedLinkError(
            f"output image '{links[0]}' is {kind}; remove it (nothing is written through a link)"
        )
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


# --------------------------------------------------------------------------
# Choices and checks a caller arranges for a block
# --------------------------------------------------------------------------

@dataclass(frozen=True)
class FileChoice:
    """How :func:`scan_and_select_files` chooses while :func:`file_choice` is in force.

    - ``preset``: the file to take, without listing the directory or asking
      (the size check of zip-based files still applies);
    - ``unanswered(names)``: called when several files were offered, standard
      input is not a terminal and no choice was read from it; it may raise
      to end the caller's work with its own message;
    - ``refused(names, answer)``: called instead, first, when the last answer
      read there was not the number of one of them; it may raise, as
      ``unanswered`` may;
    - ``chosen(path)``: called with the chosen file's path before it is returned;
      it may raise, as ``unanswered`` may;
    - ``none_found(directory)``: called when the directory holds no file of
      the kind asked for, before the warning; it may raise, as ``unanswered`` may.
    """

    preset: str | None = None
    unanswered: Callable[[list[str]], object] | None = None
    refused: Callable[[list[str], str], object] | None = None
    chosen: Callable[[str], object] | None = None
    none_found: Callable[[str], object] | None = None

    def chose(self, result: list[tuple[str, str]]) -> list[tuple[str, str]]:
        if result and self.chosen is not None:
            self.chosen(result[0][0])
        return result


_NO_CHOICE = FileChoice()  # frozen: nothing in it can change
_FILE_CHOICE: contextvars.ContextVar[FileChoice] = contextvars.ContextVar(
    "hollex_file_choice", default=_NO_CHOICE  # noqa: B039
)
_CONFIG_CHECK: contextvars.ContextVar[Callable[[dict, str], object] | None] = contextvars.ContextVar(
    "hollex_config_check", default=None
)


def _stdin_is_terminal() -> bool:
    stream = sys.stdin
    try:
        return stream is not None and not stream.closed and stream.isatty()
    except (OSError, ValueError):
        return False


@contextlib.contextmanager
def file_choice(choice: FileChoice) -> Iterator[FileChoice]:
    """Within the block, :func:`scan_and_select_files` chooses as ``choice`` says."""
    token = _FILE_CHOICE.set(choice)
    try:
        yield choice
    finally:
        _FILE_CHOICE.reset(token)


@contextlib.contextmanager
def checking_configs(check: Callable[[dict, str], object]) -> Iterator[None]:
    """Within the block, every configuration that :func:`load_yaml_config`
    reads is passed to ``check(data, path_as_given)`` before it is returned;
    whatever ``check`` raises reaches the caller instead."""
    token = _CONFIG_CHECK.set(check)
    try:
        yield
    finally:
        _CONFIG_CHECK.reset(token)
