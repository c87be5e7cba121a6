"""How a finished run ends: the closing lines and the exit status.

A run that reached its end can still have written nothing: a region whose
cut failed, a slide whose picture could not be read. Those are failures,
and the run ends with status 1 and a line counting them. A slide without a
marker is not a failure; but a keyword found on no slide gets a note on
what the search does and does not look at.
"""
from __future__ import annotations

from dataclasses import dataclass

from zandrel.markers import near_misses, read_markers
from zandrel.run_records import RunRecords
from zandrel.slide_ranges import shown_slides

SEE_ABOVE = "see the ❌ lines above"


@dataclass(frozen=True)
class CutCount:
    """How many of the regions found were written."""

    written: int
    failed: int

    @property
    def total(self) -> int:
        return self.written + self.failed

    def error_line(self) -> str | None:
        if not self.failed:
            return None
        return f"Error: {self.failed} of {self.total} cuts could not be written ({SEE_ABOVE})"


def count_cuts(records: RunRecords, deck: str | None, keyword: str) -> CutCount:
    """The cuts written and failed. A slide that failed as a whole counts
    each marker it holds (at least one) as a failed cut."""
    failed = len(records.failed)
    slides = sorted(records.failed_slides)
    if slides:
        per_slide = dict.fromkeys(slides, 0)
        if deck is not None:
            try:
                for marker in read_markers(deck, keyword, slides).markers:
                    per_slide[marker.slide] += 1
            except Exception:  # the run has said why the deck failed
                pass
        failed += sum(max(1, n) for n in per_slide.values())
    return CutCount(len(records.written), failed)


def _grouped(misses: list) -> list[str]:
    """'CROP_REGION' (slides 2, 5), 'crop_region' (slide 3, inside a group)."""
    slides: dict[tuple[str, str], list[int]] = {}
    for miss in misses:
        slides.setdefault((miss.spelling, miss.inside), []).append(miss.slide)
    shown = []
    for (spelling, inside), numbers in slides.items():
        where = f"slide{'s' if len(numbers) > 1 else ''} {shown_slides(sorted(set(numbers)))}"
        shown.append(f"'{spelling}' ({where}{f', inside {inside}' if inside else ''})")
    return shown


def no_keyword_note(deck: str, keyword: str) -> str:
    """One line saying that ``keyword`` is on no slide, how matching works,
    and where another spelling of it, or the keyword out of the search's
    reach, does occur."""
    line = (f"Note: the keyword '{keyword}' is on no slide searched in '{deck}'; matching is exact "
            f"(case-sensitive), and shapes inside groups and tables are not searched")
    try:
        misses = near_misses(deck, keyword)
    except Exception:
        misses = []
    if misses:
        shown = _grouped(misses)
        more = f" and {len(shown) - 3} more" if len(shown) > 3 else ""
        line += f"; the deck holds {', '.join(shown[:3])}{more}"
    return line


def closing_lines(records: RunRecords, deck: str | None, keyword: str) -> tuple[int, list[str]]:
    """The exit status of a run that reached its end, and the lines to add."""
    count = count_cuts(records, deck, keyword)
    lines: list[str] = []
    if count.total == 0 and records.unmarked and deck is not None:
        lines.append(no_keyword_note(deck, keyword))
    error = count.error_line()
    if error:
        lines.append(error)
    return (1 if error else 0), lines
