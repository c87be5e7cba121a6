"""What `zandrel cut` tells: the marker list of a dry run and the JSON result.

The JSON document (one per run, on standard output with ``--json``)
follows :data:`RESULT_SCHEMA`.
"""
from __future__ import annotations

from dataclasses import dataclass

from zandrel.markers import DeckMarkers, Marker, cut_file, image_height, pixel_box
from zandrel.run_records import RunRecords
from zandrel.slide_ranges import shown_slides

_INT = {"type": "integer"}
_BOX = {"type": "array", "items": {"type": "integer", "minimum": 0}, "minItems": 4, "maxItems": 4}
_SLIDES = {"type": "array", "items": {"type": "integer", "minimum": 1}}

#: The JSON result of `zandrel cut --json`, as a JSON Schema.
RESULT_SCHEMA: dict = {
    "type": "object",
    "additionalProperties": False,
    "required": ["deck", "renderer", "width", "dry_run", "regions", "unmarked_slides", "counts"],
    "properties": {
        "deck": {"type": "string"},
        "renderer": {"type": ["string", "null"]},
        "width": _INT,
        "dry_run": {"type": "boolean"},
        "regions": {
            "type": "array",
            "items": {
                "type": "object",
                "additionalProperties": False,
                "required": ["slide", "region", "file", "box", "text", "written", "error"],
                "properties": {
                    "slide": {"type": "integer", "minimum": 1},
                    "region": {"type": "integer", "minimum": 1},
                    "file": {"type": "string"},
                    "box": _BOX,
                    "text": {"type": "string"},
                    "written": {"type": "boolean"},
                    "error": {"type": ["string", "null"]},
                },
            },
        },
        "unmarked_slides": _SLIDES,
        "counts": {
            "type": "object",
            "additionalProperties": False,
            "required": ["slides", "selected", "marked", "regions", "written", "failed"],
            "properties": {name: {"type": "integer", "minimum": 0}
                           for name in ("slides", "selected", "marked", "regions", "written", "failed")},
        },
    },
}


@dataclass(frozen=True)
class CutPlan:
    """A deck read, its slides chosen and their markers found, before anything is drawn."""

    deck: str
    settings: dict
    found: DeckMarkers
    selected: list[int]

    @property
    def markers(self) -> list[Marker]:
        chosen = set(self.selected)
        return [m for m in self.found.markers if m.slide in chosen]

    @property
    def marked(self) -> list[int]:
        return sorted({m.slide for m in self.markers})

    @property
    def unmarked(self) -> list[int]:
        marked = set(self.marked)
        return [s for s in self.selected if s not in marked]

    def numbered(self) -> list[tuple[int, Marker, str, tuple[int, int, int, int]]]:
        """Each marker with the image number, file and pixel box the run gives it."""
        width = self.settings["scale_width"]
        size = (width, image_height(self.found.slide_size, width))
        out_dir, padding = self.settings["output_dir"], self.settings["padding"]
        return [(n, m, cut_file(out_dir, n, m.slide), pixel_box(m, size, padding))
                for n, m in enumerate(self.markers, 1)]


def _error(records: RunRecords | None, marker: Marker, run_error: str | None) -> str | None:
    if records is None:
        return None
    key = (marker.slide, marker.region)
    if key in records.written:
        return None
    return (records.failed.get(key) or records.failed_slides.get(marker.slide) or run_error
            or "the run did not cut this region")


def result_document(plan: CutPlan, records: RunRecords | None, run_error: str | None = None) -> dict:
    """The JSON result; ``records`` is None for a dry run."""
    regions = []
    for _, marker, file, box in plan.numbered():
        error = _error(records, marker, run_error)
        regions.append({"slide": marker.slide, "region": marker.region, "file": file, "box": list(box),
                        "text": marker.text, "written": records is not None and error is None,
                        "error": error})
    written = sum(r["written"] for r in regions)
    return {
        "deck": plan.deck,
        "renderer": records.renderer if records is not None else None,
        "width": plan.settings["scale_width"],
        "dry_run": records is None,
        "regions": regions,
        "unmarked_slides": plan.unmarked,
        "counts": {"slides": plan.found.slide_count, "selected": len(plan.selected), "marked": len(plan.marked),
                   "regions": len(regions), "written": written,
                   "failed": 0 if records is None else len(regions) - written},
    }


def marker_lines(plan: CutPlan) -> list[str]:
    """One line per marker: slide, region, the cut it would give, its box, its text."""
    width = plan.settings["scale_width"]
    lines = []
    for _, marker, file, (x1, y1, x2, y2) in plan.numbered():
        text = " ".join(marker.text.split())
        lines.append(f"slide {marker.slide} region {marker.region}: {file}  box {x1},{y1} - {x2},{y2} "
                     f"({x2 - x1} x {y2 - y1} px at {width} px)  \"{text}\"")
    return lines


def unmarked_line(plan: CutPlan, drawn: bool) -> str | None:
    """The one line about the selected slides without a marker."""
    if not plan.unmarked:
        return None
    what = "were not drawn" if drawn else "would not be drawn"
    return (f"Note: {len(plan.unmarked)} of {len(plan.selected)} slides hold no "
            f"'{plan.settings['search_keyword']}' and {what}: {shown_slides(plan.unmarked)}")
