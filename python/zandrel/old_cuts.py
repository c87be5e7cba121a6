"""Cut images of an earlier run that a `to-img` run will leave beside its own.

A run numbers its cuts from 1 and names them ``img{n}_slide{s}.gif``; it
writes over an earlier cut of the same name and never deletes one. Before
the run, the cuts already in the output folder whose names this run will not
write are counted and named in one line, so old and new ones are not taken
for one set. Nothing is deleted.
"""
from __future__ import annotations

import fnmatch
import os
from collections.abc import Mapping

import click

from hollex.cut_names import CUT_IMAGE_PATTERN, cut_image_name
from zandrel.markers import marker_text
from zandrel.slide_ranges import run_selection


def existing_cuts(folder: str) -> list[str]:
    """Names of the cut images in ``folder`` (case-insensitive, as some file systems are)."""
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return sorted(name for name in names if fnmatch.fnmatchcase(name.casefold(), CUT_IMAGE_PATTERN))


def names_written(deck: str, settings: Mapping) -> set[str] | None:
    """The names of the cuts a run of ``deck`` with ``settings`` writes, or None when the deck cannot be read."""
    from pptx import Presentation

    try:
        slides = list(Presentation(deck).slides)
    except Exception:  # the run itself reports a deck it cannot read
        return None
    keyword = settings.get("search_keyword", "crop_region")
    names, number = set(), 1
    for slide_number in run_selection(settings.get("target_slides", "all"), len(slides)):
        for shape in slides[slide_number - 1].shapes:
            if marker_text(shape, keyword) is not None:
                names.add(cut_image_name(number, slide_number))
                number += 1
    return names


def note_old_cuts(deck: str, settings: Mapping) -> None:
    """Say once, on standard error, how many cuts in the output folder this run leaves as they are."""
    folder = settings.get("output_dir", "./img")
    if not isinstance(folder, str) or not existing_cuts(folder):
        return
    written = names_written(deck, settings)
    if written is not None:
        note_cuts_left(folder, written)


def note_cuts_left(folder: str, written: set[str]) -> None:
    """The note for the cuts in ``folder`` that are not among the names a run writes."""
    found = existing_cuts(folder)
    written = {name.casefold() for name in written}
    old = [name for name in found if name.casefold() not in written]
    if old:
        click.echo(
            f"Note: '{folder}' already holds {len(old)} cut image(s) from an earlier run that this run "
            f"will not write ({old[0]}{', ...' if len(old) > 1 else ''}); they stay beside the new ones",
            err=True,
        )
