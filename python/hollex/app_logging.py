"""Console (and optional file) logging for the presentation tools.

Every logger handed out by :func:`lazy_logger` is a child of one package
logger, ``hollex`` (``lazy_logger("ToImg")`` is ``logging.getLogger("hollex.ToImg")``).
:func:`setup_logging` puts its handlers and level on that ``hollex`` logger
only, so loggers taken before or after the set-up both print, third-party
libraries' debug chatter stays out of the console, and the root logger is left
alone (records still propagate to it, so test tools that listen on the root
logger keep seeing them).

Importing this module configures nothing.
"""

from __future__ import annotations

import logging
import os
import sys

__all__ = ["APP_LOGGER_NAME", "lazy_logger", "setup_logging"]

#: Name of the common parent logger that :func:`setup_logging` configures.
APP_LOGGER_NAME = "hollex"

_PREFIX = APP_LOGGER_NAME + "."
# Attribute that marks the handlers installed by setup_logging, so that a
# second call replaces exactly those and leaves any other handler alone.
_OWNED = "_hollex_owned"


def _qualified(name: str) -> str:
    if not name:
        return APP_LOGGER_NAME
    if name == APP_LOGGER_NAME or name.startswith(_PREFIX):
        return name
    return _PREFIX + name


def lazy_logger(name: str) -> logging.Logger:
    """Return the application logger ``name``; usable before any set-up.

    The logger is ``logging.getLogger("hollex." + name)``. Until
    :func:`setup_logging` runs, only warnings and errors reach the console
    (through the standard library's last-resort handler).
    """
    return logging.getLogger(_qualified(name))


class _ShortNameFormatter(logging.Formatter):
    """Formatter that shows logger names without the ``hollex.`` prefix."""

    def format(self, record: logging.LogRecord) -> str:
        name = record.name
        record.short_name = name[len(_PREFIX):] if name.startswith(_PREFIX) else name
        return super().format(record)


class _CurrentStderrHandler(logging.Handler):
    """Writes each record to whatever ``sys.stderr`` is when the record is emitted.

    Looking the stream up per record makes redirections made after set-up
    (click's CliRunner, pytest's capture, ``contextlib.redirect_stderr``)
    see the lines. A console whose encoding cannot show a character (an emoji
    on a legacy code page) gets an escaped form instead of a logging error.
    """

    terminator = "\n"

    def emit(self, record: logging.LogRecord) -> None:
        stream = sys.stderr
        if stream is None:  # no console at all (e.g. a windowed program)
            return
        try:
            text = self.format(record) + self.terminator
            try:
                stream.write(text)
            except UnicodeEncodeError:
                encoding = getattr(stream, "encoding", None) or "ascii"
                stream.write(text.encode(encoding, "backslashreplace").decode(encoding))
            stream.flush()
        except RecursionError:
            raise
        except Exception:
            self.handleError(record)


_CONSOLE_FORMAT = "%(message)s"
_CONSOLE_DEBUG_FORMAT = "%(asctime)s %(levelname)s %(short_name)s: %(message)s"
_FILE_FORMAT = "%(asctime)s %(levelname)s %(short_name)s: %(message)s"


def setup_logging(app_name: str, debug: bool = False, file: str | os.PathLike | None = None) -> logging.Logger:
    """Set up console logging (and optionally a log file) for the application.

    - Console: standard error (looked up per record). Normal mode prints just
      the message at INFO and above; debug mode prints DEBUG and above as
      ``HH:MM:SS LEVEL name: message``.
    - ``file``: if given, records are also appended to that file in UTF-8, with
      a full timestamp, level and logger name.
    - Calling again replaces the handlers an earlier call installed (closing a
      previous log file), so lines are never duplicated.

    Returns the application's logger, ``lazy_logger(app_name)``.
    """
    package_logger = logging.getLogger(APP_LOGGER_NAME)
    level = logging.DEBUG if debug else logging.INFO

    for handler in list(package_logger.handlers):
        if getattr(handler, _OWNED, False):
            package_logger.removeHandler(handler)
            handler.close()

    console = _CurrentStderrHandler()
    console.setFormatter(
        _ShortNameFormatter(_CONSOLE_DEBUG_FORMAT if debug else _CONSOLE_FORMAT, datefmt="%H:%M:%S")
    )
    setattr(console, _OWNED, True)
    handlers: list[logging.Handler] = [console]

    if file is not None:
        file_handler = logging.FileHandler(os.fspath(file), mode="a", encoding="utf-8")
        file_handler.setFormatter(_ShortNameFormatter(_FILE_FORMAT))
        setattr(file_handler, _OWNED, True)
        handlers.append(file_handler)

    for handler in handlers:
        package_logger.addHandler(handler)
    package_logger.setLevel(level)
    return lazy_logger(app_name)
