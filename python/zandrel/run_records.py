"""What a conversion run did, learnt from its own log lines.

The run logs each region it cuts, each region it cannot cut, each slide it
cannot cut at all and each slide without a marker, in fixed texts, on the
application's logger. :func:`recording` gathers them for the block, so the
front end can tell a good run from one that wrote nothing, without a change
to the run.
"""
from __future__ import annotations

import contextlib
import logging
import re
from collections.abc import Iterator
from dataclasses import dataclass, field

from hollex import app_logging

_CUT = re.compile(r"🎉 【第 (\d+) 頁區域 (\d+) 裁切成功】已儲存為: (.*)", re.S)
_CUT_FAILED = re.compile(r"❌ 裁切第 (\d+) 頁區域 (\d+) 時發生錯誤: (.*)", re.S)
_IMAGE_UNREADABLE = re.compile(r"❌ 無法讀取投影片圖片 .*?temp_full_slide_(\d+)\.png: (.*)", re.S)
_SLIDE_FAILED = re.compile(r"❌ 處理第 (\d+) 頁時發生錯誤: (.*)", re.S)
_NOT_DRAWN = re.compile(r"⚠️ 找不到第 (\d+) 頁的簡報匯出圖片，略過該頁。")
_NO_MARKER = re.compile(r"在投影片中找不到任何包含關鍵字 '.*' 的物件！", re.S)
_DRAWN_WITH = re.compile(r"Drawing the slides of '.*' with (.*)", re.S)

Region = tuple[int, int]  # (slide, region)


@dataclass
class RunRecords:
    """The outcome of each region and slide a run reported."""

    written: dict[Region, str] = field(default_factory=dict)
    failed: dict[Region, str] = field(default_factory=dict)
    #: slides whose regions could not be cut at all, with the reason
    failed_slides: dict[int, str] = field(default_factory=dict)
    #: slides the run searched and found no marker on
    unmarked: list[int] = field(default_factory=list)
    #: what drew the slides, as the stand-in names it ("LibreOffice 7.4.7.2"); None when unsaid
    renderer: str | None = None

    def take(self, text: str) -> None:
        if m := _CUT.fullmatch(text):
            self.written[(int(m[1]), int(m[2]))] = m[3]
        elif m := _CUT_FAILED.fullmatch(text):
            self.failed[(int(m[1]), int(m[2]))] = m[3]
        elif m := _IMAGE_UNREADABLE.fullmatch(text):
            self.failed_slides[int(m[1])] = m[2]
        elif m := _SLIDE_FAILED.fullmatch(text):
            if _NO_MARKER.fullmatch(m[2]):
                self.unmarked.append(int(m[1]))
            else:
                self.failed_slides.setdefault(int(m[1]), m[2])
        elif m := _NOT_DRAWN.fullmatch(text):
            self.failed_slides[int(m[1])] = "the slide's picture was not drawn"
        elif self.renderer is None and (m := _DRAWN_WITH.fullmatch(text)):
            self.renderer = m[1]


class _Handler(logging.Handler):
    def __init__(self, records: RunRecords) -> None:
        super().__init__(logging.INFO)
        self.records = records

    def emit(self, record: logging.LogRecord) -> None:
        try:
            self.records.take(record.getMessage())
        except Exception:  # a record that cannot be formatted is not the run's
            pass


@contextlib.contextmanager
def recording() -> Iterator[RunRecords]:
    """Gather the run's records (and the renderer's name) for the block.

    The application's loggers are made to pass on progress lines for the
    block if no set-up has done so yet."""
    records = RunRecords()
    handler = _Handler(records)
    package = logging.getLogger(app_logging.lazy_logger("").name)
    level = package.level
    if package.getEffectiveLevel() > logging.INFO:
        package.setLevel(logging.INFO)
    package.addHandler(handler)
    try:
        yield records
    finally:
        package.removeHandler(handler)
        package.setLevel(level)
