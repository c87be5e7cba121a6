"""`zandrel cut DECK`: the conversion for scripts.

Every setting is an option (over a ``--config`` file, over the defaults),
the deck is the argument and nothing is ever asked. The deck is read once
to find its markers; only the slides that hold one are handed to the run,
which is the `to-img` run itself (its `ToImgApp`), so the cut images, their
numbers and the preview are the ones `to-img` writes with the same
settings: a slide without a marker gives the run no image number.
"""
from __future__ import annotations

import contextlib
import json
import os
import shutil
import sys
import tempfile
from collections.abc import Mapping

import click

from hollex.text import describe
from zandrel.cut_report import CutPlan, marker_lines, result_document, unmarked_line
from zandrel.markers import ParsedDeck, markers_of, parse_deck
from zandrel.outcome import SEE_ABOVE, no_keyword_note
from zandrel.run_records import RunRecords, recording
from zandrel.settings_layers import layered_settings
from zandrel.slide_ranges import parse_slides

RENDERER_ENV = "ZANDREL_RENDERER"
RENDERERS = ("auto", "builtin", "libreoffice")
KEPT_SLIDE = "slide_{}.png"


class CutRefused(click.ClickException):
    """A cut that cannot start: one ``Error:`` line, status 1."""


class _Pixels(click.ParamType):
    """A whole number of pixels, or a decimal one."""

    name = "PX"

    def convert(self, value: object, param: click.Parameter | None, ctx: click.Context | None) -> int | float:
        if isinstance(value, (int, float)):
            return value
        for kind in (int, float):
            try:
                return kind(value)
            except ValueError:
                pass
        self.fail(f"'{value}' is not a number of pixels", param, ctx)


def check_deck(path: str) -> str:
    """``path`` with ``~`` expanded, when it names a deck that can be read."""
    from zandrel.deck_check import deck_problem

    deck = os.path.expanduser(path)
    if not os.path.lexists(deck):
        raise CutRefused(f"the deck '{path}' does not exist")
    problem = deck_problem(deck)
    if problem is not None:
        raise CutRefused(problem)
    return deck


def plan_cut(deck: str, config: str | None, options: Mapping[str, object]) -> tuple[CutPlan, ParsedDeck]:
    """The settings, the slides chosen and their markers: the deck read once (the parsing
    is given too, for the run to draw from)."""
    settings = layered_settings(config, options)
    try:
        parsed = parse_deck(deck)
        found = markers_of(parsed.prs, settings["search_keyword"])
    except Exception as exc:
        raise CutRefused(f"cannot read '{deck}' as a presentation: {describe(exc)}") from exc
    source = "--slides" if options.get("--slides") is not None else "target_slides"
    selected = parse_slides(settings["target_slides"], found.slide_count, deck, source)
    return CutPlan(deck, settings, found, selected), parsed


def _keep_pictures(exported: Mapping, folder: str) -> None:
    """Copy each slide picture the run drew into ``folder`` as slide_N.png,
    each through a fresh name moved over the final one."""
    os.makedirs(folder, exist_ok=True)
    for number, path in exported.items():
        if not path or not os.path.isfile(path):
            continue
        fd, temp = tempfile.mkstemp(prefix=".slide-", suffix=".png", dir=folder)
        try:
            with os.fdopen(fd, "wb") as out, open(path, "rb") as source:
                shutil.copyfileobj(source, out)
            os.replace(temp, os.path.join(folder, KEPT_SLIDE.format(number)))
        except BaseException:
            os.unlink(temp)
            raise


def _app_type(keep_slides: str | None) -> type:
    from zandrel import to_img

    if keep_slides is None:
        return to_img.ToImgApp

    class KeepingSlides(to_img.ToImgApp):
        """The run, keeping a copy of each slide picture before it is cut and removed."""

        def export_slides_to_high_res_png(
            self, pptx_path: str, slide_indices: list[int], output_template: str
        ) -> dict[int, str]:
            exported = super().export_slides_to_high_res_png(pptx_path, slide_indices, output_template)
            _keep_pictures(exported, keep_slides)
            return exported

    return KeepingSlides


def _lent_to_the_stand_in(parsed: ParsedDeck | None, slides: list[int]) -> contextlib.AbstractContextManager:
    """Off Windows, the deck as the markers were read from it, lent to the PowerPoint stand-in
    for the run, with the slides the run will draw: it draws from this parsing instead of
    parsing the deck again, when the file is still the one that was read."""
    if parsed is None or sys.platform == "win32":
        return contextlib.nullcontext()
    try:
        from pptstandin.deck.source import lend_deck
    except ImportError:  # no stand-in here: the real PowerPoint draws
        return contextlib.nullcontext()
    return lend_deck(parsed.prs, parsed.before, parsed.after, slides)


def run_plan(plan: CutPlan, keep_slides: str | None, parsed: ParsedDeck | None = None) -> tuple[RunRecords, bool, str]:
    """Run the conversion over the marked slides only; the records and the run result."""
    from hollex import fileIO
    from zandrel.old_cuts import note_cuts_left
    from zandrel.progress import terminal_progress
    from zandrel.runguard import run_guard

    settings = {**plan.settings, "target_slides": ",".join(map(str, plan.marked))}
    names = {os.path.basename(file) for _, _, file, _ in plan.numbered()}
    choice = fileIO.FileChoice(preset=plan.deck, chosen=lambda _: note_cuts_left(settings["output_dir"], names))
    with recording() as records, run_guard(), fileIO.file_choice(choice), terminal_progress(), \
            _lent_to_the_stand_in(parsed, plan.marked):
        success, msg = _app_type(keep_slides)({"config": settings}).run()
    return records, bool(success), str(msg)


def _finish(plan: CutPlan, records: RunRecords | None, run_error: str | None, as_json: bool) -> int:
    """Print the result and give the exit status."""
    document = result_document(plan, records, run_error)
    counts = document["counts"]
    lines = [] if as_json or records is not None else marker_lines(plan)
    notes = [unmarked_line(plan, drawn=records is not None)]
    if not plan.markers:
        notes.append(no_keyword_note(plan.deck, plan.settings["search_keyword"]))
    if run_error is not None:
        last, status = f"❌ Error: {run_error}", 1
    elif counts["failed"]:
        last, status = f"Error: {counts['failed']} of {counts['regions']} cuts could not be written ({SEE_ABOVE})", 1
    elif records is None:
        last, status = f"{counts['regions']} marker(s) on {counts['marked']} slide(s); nothing drawn (dry run)", 0
    else:
        last, status = f"✅ Done: {counts['written']} cut(s) written to '{plan.settings['output_dir']}'", 0
    for line in lines:
        click.echo(line)
    for line in filter(None, notes):
        click.echo(line, err=True)
    click.echo(last, err=as_json or status != 0 or records is None)
    if as_json:
        click.echo(json.dumps(document, ensure_ascii=False, indent=2))
    return status


@click.command(
    "cut",
    help="Cut the regions marked with the keyword out of DECK into numbered GIFs, drawing only the "
    "slides that hold a marker. Options override a --config file, which overrides the defaults.",
    epilog="\b\nExamples:\n  zandrel cut talk.pptx\n  zandrel cut talk.pptx --slides 1,3,5-9 --out cuts --width 2400\n"
    "  zandrel cut talk.pptx --dry-run\n  zandrel cut talk.pptx --json > result.json\n",
)
@click.argument("deck")
@click.option("--slides", metavar="all|1,3,5-9", help="Slides to search (default all): numbers and ranges.")
@click.option("--keyword", metavar="TEXT", help="The text that marks a region (default crop_region), as written.")
@click.option("--out", metavar="DIR", help="Folder of the cut images (default ./img).")
@click.option("--width", type=int, metavar="PX", help="Width of the drawn slide in pixels (default 4800).")
@click.option("--padding", type=_Pixels(), help="Pixels added on every side of a region; negative trims (default -40).")
@click.option("--renderer", type=click.Choice(RENDERERS), help=f"Who draws the slides (also {RENDERER_ENV}).")
@click.option("--config", "-c", metavar="FILE", help="A configuration file (as for to-img) under the options.")
@click.option("--dry-run", is_flag=True, help="List the markers (slide, region, file, box, text); draw nothing.")
@click.option("--json", "as_json", is_flag=True, help="Print one JSON document with the result on standard output.")
@click.option("--keep-slides", metavar="DIR", help="Keep the drawn slide pictures in DIR as slide_N.png.")
def cmd_cut(deck: str, slides: str | None, keyword: str | None, out: str | None, width: int | None,
            padding: float | None, renderer: str | None, config: str | None, dry_run: bool, as_json: bool,
            keep_slides: str | None) -> int:
    """Cut the marked regions of ``deck``; the exit status."""
    deck = check_deck(deck)
    if config == "":
        raise CutRefused("--config needs a file name: cut never asks")
    out = None if out is None else os.path.expanduser(out)
    options = {"--slides": slides, "--keyword": keyword, "--out": out, "--width": width, "--padding": padding}
    plan, parsed = plan_cut(deck, config, options)
    if renderer is not None:
        os.environ[RENDERER_ENV] = renderer
    if dry_run or not plan.markers:
        return _finish(plan, None, None, as_json) if dry_run else _finish_unmarked(plan, as_json)
    keep = None if keep_slides is None else os.path.expanduser(keep_slides)
    records, success, msg = run_plan(plan, keep, parsed)
    return _finish(plan, records, None if success else msg, as_json)


def _finish_unmarked(plan: CutPlan, as_json: bool) -> int:
    """No selected slide holds a marker: nothing to draw, and nothing failed."""
    return _finish(plan, RunRecords(), None, as_json)
