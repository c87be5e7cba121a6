"""Slide selections: with ranges for `cut` ("all", "3", "1,3,5-9"), and as a to-img run reads them."""
from __future__ import annotations

import re

import click

_ITEM = re.compile(r"\s*(\d+)\s*(?:-\s*(\d+)\s*)?")


class SelectionRefused(click.ClickException):
    """A slide selection that names no slide of the deck: one ``Error:`` line, status 1."""


def parse_slides(value: object, slide_count: int, deck: str, source: str = "--slides") -> list[int]:
    """The ascending, distinct slide numbers ``value`` selects in a deck of
    ``slide_count`` slides. A number that is 0, past the deck's end, or a
    range that runs backwards is refused in one line naming ``source``."""
    if isinstance(value, bool) or not isinstance(value, (int, str)):
        raise SelectionRefused(f"{source} is {value!r}; expected all, or slide numbers and ranges such as 1,3,5-9")
    text = str(value).strip()
    if text.lower() == "all":
        return list(range(1, slide_count + 1))
    chosen: set[int] = set()
    for item in text.split(","):
        m = _ITEM.fullmatch(item)
        if not m:
            raise SelectionRefused(f"{source} '{text}': '{item.strip()}' is not a slide number or a range "
                                   f"such as 5-9")
        first, last = int(m[1]), int(m[2] or m[1])
        if first < 1:
            raise SelectionRefused(f"{source} '{text}': slides are numbered from 1")
        if last < first:
            raise SelectionRefused(f"{source} '{text}': the range {first}-{last} runs backwards; "
                                   f"write {last}-{first}")
        if last > slide_count:
            raise SelectionRefused(f"{source} '{text}': '{deck}' has {slide_count} slide"
                                   f"{'' if slide_count == 1 else 's'}")
        chosen.update(range(first, last + 1))
    return sorted(chosen)


def run_selection(value: object, slide_count: int) -> list[int]:
    """The slide numbers a to-img run selects for ``target_slides`` in a deck
    of ``slide_count`` slides, read as the run reads it but without its
    warnings: a whole number selects that slide, "all" every slide, and a
    comma-separated list its numbers that the deck has, ascending and
    distinct; items that are no number or past the deck are left out."""
    if isinstance(value, int):
        return [value] if 1 <= value <= slide_count else []
    text = str(value).strip().lower()
    if text == "all":
        return list(range(1, slide_count + 1))
    chosen = set()
    for part in text.split(","):
        try:
            number = int(part.strip())
        except ValueError:
            continue
        if 1 <= number <= slide_count:
            chosen.add(number)
    return sorted(chosen)


def shown_slides(slides: list[int]) -> str:
    """Slide numbers written with ranges: 1, 3-5, 9."""
    parts: list[str] = []
    i = 0
    while i < len(slides):
        j = i
        while j + 1 < len(slides) and slides[j + 1] == slides[j] + 1:
            j += 1
        parts.append(str(slides[i]) if i == j else f"{slides[i]}-{slides[j]}")
        i = j + 1
    return ", ".join(parts)
