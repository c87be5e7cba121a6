"""Where a long `to-img` run is, on a terminal.

The run's own log lines say what happened; this keeps one live status line
under them while the slides are converted, drawn and cut:

    ⏳ LibreOffice is converting 'talk.pptx' 00:07
    ⏳ drawing slide 12/50 ▕█████        ▏ 00:14
    ⏳ cutting slide 31/50 ▕███████████  ▏ 00:41

It follows the log records the run writes anyway (the slide numbers chosen,
each slide exported, each slide processed, and the stand-in's "Drawing the
slides of ..." line), so the run itself is not changed. The line is drawn by
tqdm, only when standard error is a terminal, and cleared before every other
line is written and when the run ends; piped or logged output stays exactly
as it is without it.
"""
from __future__ import annotations

import contextlib
import logging
import re
import sys
import threading
import time
from typing import Iterator

#: How often the elapsed time is redrawn, in seconds.
TICK = 0.5

_CHOSEN = re.compile(r"預計處理投影片頁碼: \[(.*)\]")
_EXPORTED = "已將第 "
_PROCESSING = "正在處理第 "
_DRAWING = re.compile(r"^Drawing the slides of '(.*)' with (.*)$")


def _is_terminal(stream) -> bool:
    try:
        return stream is not None and stream.isatty()
    except (AttributeError, OSError, ValueError):
        return False


class StatusLine:
    """One tqdm line at the bottom of the terminal, kept out of the way of other output."""

    def __init__(self, stream) -> None:
        from tqdm import tqdm

        self.lock = threading.RLock()
        self._stream = stream
        # A delay keeps tqdm from drawing anything before the first set().
        self._bar = tqdm(file=stream, leave=False, dynamic_ncols=True, delay=TICK, mininterval=0, miniters=0)
        self._shown = False
        self._mid_line = False

    def set(self, text: str, done: int | None = None, total: int | None = None, restart: bool = False) -> None:
        """Show ``text``, ``done``/``total`` with a bar when a total is given,
        and the time since the phase began."""
        with self.lock:
            bar = self._bar
            bar.bar_format = "⏳ {desc} {n_fmt}/{total_fmt} ▕{bar}▏ {elapsed}" if total else "⏳ {desc} {elapsed}"
            bar.set_description_str(text, refresh=False)
            if restart:  # the phase's clock starts again (tqdm's reset() would draw a 0 first)
                bar.start_t = bar.last_print_t = time.time()
            bar.total = total
            bar.n = min(done or 0, total or 0)
            self._shown = True
            self._draw()

    def _draw(self) -> None:
        if self._shown and not self._mid_line:
            self._bar.refresh()

    def tick(self) -> None:
        with self.lock:
            try:
                self._draw()
            except (OSError, ValueError):  # the terminal went away (a hang-up): draw no more
                self._shown = False

    def hide(self) -> None:
        if self._shown and not self._mid_line:
            self._bar.clear()

    def written(self, text: str) -> None:
        """Other output was written; redraw under it once its line is complete."""
        if text:
            self._mid_line = not text.endswith("\n")
        self._draw()

    def close(self) -> None:
        with self.lock:
            self.hide()
            self._shown = False
            self._bar.close()


class _ClearingStream:
    """A text stream that clears the status line before each write and redraws it after."""

    def __init__(self, stream, status: StatusLine) -> None:
        self._stream = stream
        self._status = status

    def write(self, text: str) -> int:
        with self._status.lock:
            self._status.hide()
            written = self._stream.write(text)
            self._stream.flush()
            self._status.written(text)
        return written

    def __getattr__(self, name):
        return getattr(self._stream, name)


class _ProgressFromLog(logging.Handler):
    """Turns the run's log records into the status line."""

    def __init__(self, status: StatusLine) -> None:
        super().__init__()
        self._status = status
        self._total = 0
        self._exported = 0
        self._processing = 0

    def emit(self, record: logging.LogRecord) -> None:
        try:
            message = record.getMessage()
        except Exception:
            return
        status = self._status
        chosen = _CHOSEN.search(message)
        if chosen:
            self._total = len([item for item in chosen.group(1).split(",") if item.strip()])
            status.set("drawing slide", 1, self._total, restart=True)
            return
        drawing = _DRAWING.match(message)
        if drawing and drawing.group(2).startswith("LibreOffice"):  # (not "the built-in renderer, and LibreOffice ...")
            status.set(f"LibreOffice is converting '{drawing.group(1)}'", restart=True)
            return
        if not self._total:
            return
        if _EXPORTED in message:
            self._exported += 1
            if self._exported == 1:  # the first slide is out: what follows is slide after slide
                status.set("drawing slide", min(2, self._total), self._total, restart=True)
            else:
                status.set("drawing slide", min(self._exported + 1, self._total), self._total)
        elif _PROCESSING in message:
            self._processing += 1
            status.set("cutting slide", self._processing, self._total, restart=self._processing == 1)


@contextlib.contextmanager
def terminal_progress(logger_name: str = "hollex") -> Iterator[None]:
    """Within the block, a live status line on standard error when it is a
    terminal; otherwise nothing at all."""
    stderr = sys.stderr
    if not _is_terminal(stderr):
        yield
        return
    status = StatusLine(stderr)
    watcher = _ProgressFromLog(status)
    logger = logging.getLogger(logger_name)
    stdout = sys.stdout
    sys.stderr = _ClearingStream(stderr, status)
    if _is_terminal(stdout):
        sys.stdout = _ClearingStream(stdout, status)
    stop = threading.Event()

    def ticker() -> None:
        while not stop.wait(TICK):
            status.tick()

    thread = threading.Thread(target=ticker, name="zandrel-progress", daemon=True)
    logger.addHandler(watcher)
    thread.start()
    try:
        yield
    finally:
        stop.set()
        logger.removeHandler(watcher)
        thread.join()
        with contextlib.suppress(OSError, ValueError):  # a terminal that went away needs no clearing
            status.close()
        sys.stderr, sys.stdout = stderr, stdout
