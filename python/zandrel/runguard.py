"""What the front end does around one `to-img` run in the working folder.

- One run per folder: an advisory lock is held for the run (``flock`` on the
  folder itself off Windows, so no lock file is ever left behind; a locked
  byte of a small lock file on Windows). The lock goes with the process
  however it ends, so a second run refuses at once with one line.
- Nothing of the user's in the way: a file, link or folder already named like
  the run's temporary slide images refuses the run before it starts, so the
  run never writes through a planted link or over a file of the user's.
- Nothing left behind, nothing of the user's taken: the temporary slide
  images that this run wrote and did not delete itself (an interruption, a
  termination, a failure midway) are removed when the command ends, whatever
  ended it. Which ones the run wrote, it says in its log (the slides chosen,
  each slide exported); a file made under such a name by someone else during
  the run (another slide's number, or a name the run had already freed) is
  not the file the run wrote, and stays.
- Termination signals (SIGTERM, SIGHUP) raise :class:`Terminated` in the
  main thread, so every clean-up on the way out runs as for Ctrl-C.
- A closed output pipe (``zandrel to-img 2>&1 | head -1``) raises
  :class:`OutputClosed` at the next write, which ends the run the same way,
  quietly.
"""
from __future__ import annotations

import contextlib
import errno
import fnmatch
import logging
import os
import re
import signal
import stat
import sys
import threading
from typing import Iterator

import click

#: Names of the temporary slide images a run writes into the working folder.
TEMP_IMAGE_PATTERN = "temp_full_slide_*.png"
#: The logger the run's records reach, and the module's own logger, a child of it.
APP_LOGGER = "hollex"
RUN_LOGGER = "hollex.ToImg"
#: The lock file used where a folder itself cannot be locked (Windows).
WINDOWS_LOCK_NAME = ".zandrel-run.lock"


class Terminated(BaseException):
    """A termination signal arrived; like KeyboardInterrupt, not an ``Exception``."""

    def __init__(self, signum: int):
        self.signum = signum
        self.signame = signal.Signals(signum).name
        super().__init__(self.signame)


class RunRefused(click.ClickException):
    """The run cannot start safely; shown as one ``Error:`` line, exit status 1."""


# --------------------------------------------------------------------------
# Signals
# --------------------------------------------------------------------------

def _termination_signals() -> list[signal.Signals]:
    return [s for s in (getattr(signal, "SIGTERM", None), getattr(signal, "SIGHUP", None)) if s is not None]


@contextlib.contextmanager
def signals_raise() -> Iterator[None]:
    """Within the block, SIGINT raises KeyboardInterrupt and SIGTERM/SIGHUP
    raise :class:`Terminated`, once: later signals are ignored while the
    first one's clean-up runs. A signal the process was started with
    ignored (``nohup``, a background job) stays ignored. Outside the main
    thread this does nothing. The previous handlers come back afterwards.
    """
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    fired = False

    def handler(signum, frame):
        nonlocal fired
        if fired:
            return
        fired = True
        if signum == signal.SIGINT:
            raise KeyboardInterrupt
        raise Terminated(signum)

    previous = {}
    for sig in [signal.SIGINT, *_termination_signals()]:
        try:
            if signal.getsignal(sig) is signal.SIG_IGN:
                continue
            previous[sig] = signal.signal(sig, handler)
        except (OSError, ValueError):
            continue
    try:
        yield
    finally:
        for sig, old in previous.items():
            signal.signal(sig, old)


# --------------------------------------------------------------------------
# The folder lock
# --------------------------------------------------------------------------

class FolderLock:
    """An advisory, non-blocking lock on a folder, released with the process."""

    def __init__(self, folder: str):
        self.folder = folder
        self._fd: int | None = None
        self._lock_file: str | None = None

    def acquire(self) -> bool:
        """Take the lock; False when another process holds it.

        A folder that cannot be locked here at all (no permission to open
        it, a file system without locks) is not locked, and True returned:
        the run goes on as it would without this guard.
        """
        if os.name == "nt":
            return self._acquire_windows()
        import fcntl

        try:
            fd = os.open(self.folder, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
        except OSError:
            return True
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            return False
        except OSError:
            os.close(fd)
            return True
        self._fd = fd
        return True

    def _acquire_windows(self) -> bool:  # pragma: no cover - exercised on Windows only
        import msvcrt

        path = os.path.join(self.folder, WINDOWS_LOCK_NAME)
        try:
            fd = os.open(path, os.O_RDWR | os.O_CREAT | getattr(os, "O_NOINHERIT", 0), 0o666)
        except OSError:
            return True
        try:
            os.lseek(fd, 0, os.SEEK_SET)
            msvcrt.locking(fd, msvcrt.LK_NBLCK, 1)
        except OSError:
            os.close(fd)
            return False
        self._fd = fd
        self._lock_file = path
        return True

    def release(self) -> None:
        fd, self._fd = self._fd, None
        if fd is None:
            return
        if self._lock_file is not None:  # pragma: no cover - Windows only
            import msvcrt

            with contextlib.suppress(OSError):
                os.lseek(fd, 0, os.SEEK_SET)
                msvcrt.locking(fd, msvcrt.LK_UNLCK, 1)
            os.close(fd)
            with contextlib.suppress(OSError):  # still open in a waiting run: it stays
                os.unlink(self._lock_file)
            self._lock_file = None
            return
        os.close(fd)  # closing the only descriptor releases the flock


# --------------------------------------------------------------------------
# Temporary slide images
# --------------------------------------------------------------------------

def temp_images(folder: str) -> set[str]:
    """Names in ``folder`` that look like the run's temporary slide images
    (compared case-insensitively, as some file systems do)."""
    pattern = TEMP_IMAGE_PATTERN.casefold()
    try:
        names = os.listdir(folder)
    except OSError:
        return set()
    return {name for name in names if fnmatch.fnmatchcase(name.casefold(), pattern)}


#: The run's log lines that say which slides it exports, and each one exported.
_CHOSEN = re.compile(r"預計處理投影片頁碼: \[([-\d, ]*)\]")
_EXPORTED = re.compile(r"已將第 (-?\d+) 頁簡報匯出為高解析度全圖: (.+)$")


def _temp_name(slide: int) -> str:
    return TEMP_IMAGE_PATTERN.replace("*", str(slide))


def _identity(path: str) -> tuple[int, int, int, int] | None:
    """What tells one regular file from another made later at the same name."""
    try:
        info = os.lstat(path)
    except OSError:
        return None
    if not stat.S_ISREG(info.st_mode):
        return None
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)


class TempImageWatch(logging.Handler):
    """Learns from the run's log records which temporary slide images it wrote.

    Each image the run says it exported is noted with the identity of the file
    there at that moment; the chosen slide after the last one exported is the
    image being written when the run ended, if any.
    """

    def __init__(self, folder: str) -> None:
        super().__init__()
        self.folder = folder
        self.chosen: list[int] | None = None
        self.exported: dict[int, tuple[str, tuple[int, int, int, int] | None]] = {}

    def emit(self, record: logging.LogRecord) -> None:
        try:
            message = record.getMessage()
        except Exception:
            return
        chosen = _CHOSEN.search(message)
        if chosen:
            self.chosen = [int(number) for number in re.findall(r"-?\d+", chosen.group(1))]
            return
        exported = _EXPORTED.search(message)
        if exported:
            path = os.path.join(self.folder, exported.group(2))
            self.exported[int(exported.group(1))] = (path, _identity(path))

    def written(self) -> list[tuple[str, tuple[int, int, int, int] | None]] | None:
        """(path, identity) of each image the run wrote; identity None for the one
        it was writing when it ended. None when the run's progress lines are not
        logged at all, so the log cannot tell."""
        if self.chosen is None:
            return [] if logging.getLogger(RUN_LOGGER).isEnabledFor(logging.INFO) else None
        found = list(self.exported.values())
        pending = [slide for slide in self.chosen if slide not in self.exported]
        if pending:
            found.append((os.path.join(self.folder, _temp_name(pending[0])), None))
        return found


def _remove_quietly(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    except OSError as exc:
        click.echo(f"Warning: cannot remove the temporary image '{os.path.basename(path)}': "
                   f"{exc.strerror or exc}", err=True)


def _remove_run_temp_images(folder: str, before: set[str], watch: TempImageWatch) -> None:
    written = watch.written()
    if written is None:  # nothing to tell by: every new image name is taken for the run's
        written = [(os.path.join(folder, name), None) for name in sorted(temp_images(folder) - before)]
    for path, identity in written:
        now = _identity(path)
        if now is None and not os.path.islink(path):
            continue  # gone already (the run deleted it), or a folder
        if identity is None or now == identity:
            _remove_quietly(path)


@contextlib.contextmanager
def run_guard(folder: str | None = None) -> Iterator[None]:
    """Hold the folder's lock for the block, refuse to start when a
    temporary slide image's name is taken, and remove the temporary slide
    images created during the block when it ends, however it ends."""
    folder = os.getcwd() if folder is None else folder
    lock = FolderLock(folder)
    if not lock.acquire():
        raise RunRefused(
            f"another zandrel run is in progress in '{folder}'; wait for it to finish, or run in another folder"
        )
    try:
        before = temp_images(folder)
        if before:
            name = sorted(before)[0]
            kind = "a symbolic link" if os.path.islink(os.path.join(folder, name)) else "already there"
            raise RunRefused(
                f"'{name}' is {kind}: the run writes and deletes its temporary slide images under "
                f"names like {TEMP_IMAGE_PATTERN} here; move or rename it first"
            )
        watch = TempImageWatch(folder)
        app_logger = logging.getLogger(APP_LOGGER)
        app_logger.addHandler(watch)
        try:
            yield
        finally:
            app_logger.removeHandler(watch)
            _remove_run_temp_images(folder, before, watch)
    finally:
        lock.release()


# --------------------------------------------------------------------------
# A closed output pipe
# --------------------------------------------------------------------------

#: Exit status when the reader of standard output or error went away (as a
#: shell reports a process ended by SIGPIPE: 128 + 13).
OUTPUT_CLOSED_STATUS = 141


class OutputClosed(BaseException):
    """Standard output or error was closed by its reader (``zandrel ... | head -1``).

    Not an ``Exception``, so no handler of the run takes it for a failure of
    one slide and goes on: the run ends, with every clean-up on the way out.
    """

    def __init__(self, name: str):
        self.name = name
        super().__init__(f"standard {name} was closed")


def _is_closed_pipe(exc: OSError) -> bool:
    # Windows reports a pipe whose reader is gone as EINVAL as well.
    return isinstance(exc, BrokenPipeError) or (os.name == "nt" and exc.errno == errno.EINVAL)


class _PipeWatch:
    """A text stream whose write or flush raises :class:`OutputClosed` when its reader is gone."""

    def __init__(self, stream, name: str) -> None:
        self._stream = stream
        self._name = name

    def _closed(self) -> OutputClosed:
        # Whatever is still buffered or written later (at exit) goes nowhere.
        with contextlib.suppress(OSError, ValueError, AttributeError):
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, self._stream.fileno())
            os.close(devnull)
        return OutputClosed(self._name)

    def write(self, text: str) -> int:
        try:
            return self._stream.write(text)
        except OSError as exc:
            if _is_closed_pipe(exc):
                raise self._closed() from None
            raise

    def flush(self) -> None:
        try:
            self._stream.flush()
        except OSError as exc:
            if _is_closed_pipe(exc):
                raise self._closed() from None
            raise

    def __getattr__(self, name):
        return getattr(self._stream, name)


@contextlib.contextmanager
def closed_output_ends_run() -> Iterator[None]:
    """Within the block, a write to a standard output or error whose reader is
    gone raises :class:`OutputClosed` (the streams are watched as they are when
    the block starts, and put back afterwards)."""
    saved = sys.stdout, sys.stderr
    if sys.stdout is not None:
        sys.stdout = _PipeWatch(sys.stdout, "output")
    if sys.stderr is not None:
        sys.stderr = _PipeWatch(sys.stderr, "error")
    try:
        yield
    finally:
        sys.stdout, sys.stderr = saved
