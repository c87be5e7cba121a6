"""Tables: cell fills (own or from the table style), borders, merged cells and cell text."""

from __future__ import annotations

from itertools import accumulate
from types import EllipsisType
from typing import NamedTuple, TypeAlias

from lxml import etree
from pptx.oxml.ns import qn

from pptstandin.builtin.canvas import Canvas, Scope
from pptstandin.builtin.drawers.registry import drawer
from pptstandin.builtin.geometry.placement import Transform, placement
from pptstandin.builtin.ooxml.colours import first_colour
from pptstandin.builtin.ooxml.fills import NO_FILL, NOT_SET, Fill, NoFill, NotSet, fill_of, ref_fill
from pptstandin.builtin.ooxml.lines import Line, line_of
from pptstandin.builtin.ooxml.xml import Element, child, children, path
from pptstandin.builtin.paint.fills import paint_box
from pptstandin.builtin.paint.strokes import stroke
from pptstandin.builtin.pixels import Box
from pptstandin.builtin.text.body import TextStyle, draw_text, draw_vertical_text, text_height, uniform_style

# The table style new tables get ("Medium Style 2 - Accent 1"). Decks name it by
# its id and rarely carry its definition, so it is known here.
_DEFAULT_STYLE_ID = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"
_DEFAULT_STYLE = """
<a:tblStyle xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"
  styleId="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}" styleName="Medium Style 2 - Accent 1">
 <a:wholeTbl>
  <a:tcTxStyle><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="dk1"/></a:tcTxStyle>
  <a:tcStyle><a:tcBdr>
   <a:left><a:ln w="12700"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:left>
   <a:right><a:ln w="12700"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:right>
   <a:top><a:ln w="12700"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:top>
   <a:bottom><a:ln w="12700"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:bottom>
   <a:insideH><a:ln w="12700"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:insideH>
   <a:insideV><a:ln w="12700"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:insideV>
  </a:tcBdr><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="20000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle>
 </a:wholeTbl>
 <a:band1H><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1H>
 <a:band1V><a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"><a:tint val="40000"/></a:schemeClr></a:solidFill></a:fill></a:tcStyle></a:band1V>
 <a:lastCol><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle>
  <a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:lastCol>
 <a:firstCol><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle>
  <a:tcStyle><a:tcBdr/><a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:firstCol>
 <a:lastRow><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle>
  <a:tcStyle><a:tcBdr><a:top><a:ln w="38100"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:top></a:tcBdr>
  <a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:lastRow>
 <a:firstRow><a:tcTxStyle b="on"><a:fontRef idx="minor"><a:prstClr val="black"/></a:fontRef><a:schemeClr val="lt1"/></a:tcTxStyle>
  <a:tcStyle><a:tcBdr><a:bottom><a:ln w="38100"><a:solidFill><a:schemeClr val="lt1"/></a:solidFill></a:ln></a:bottom></a:tcBdr>
  <a:fill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:fill></a:tcStyle></a:firstRow>
</a:tblStyle>
"""
# Cell margins when a cell sets none (EMU): left/right and top/bottom.
_MARGIN_LR, _MARGIN_TB = 91440, 45720
# Later parts override earlier ones, as in office applications.
_PARTS_ORDER = ("wholeTbl", "band1H", "band2H", "band1V", "band2V", "lastCol", "firstCol", "lastRow", "firstRow")


def _table_style(scope: Scope, style_id: str | None) -> Element | None:
    """The a:tblStyle element of the deck for ``style_id``; the default style when unknown."""
    presentation = getattr(scope.part, "package", None)
    if style_id and presentation is not None:
        for part in presentation.iter_parts():
            if str(part.partname).endswith("/tableStyles.xml"):
                try:
                    styles = etree.fromstring(part.blob)
                except etree.XMLSyntaxError:
                    break
                for style in children(styles, "tblStyle"):
                    if style.get("styleId") == style_id:
                        return style
                break
    if style_id in (None, _DEFAULT_STYLE_ID):
        return etree.fromstring(_DEFAULT_STYLE)
    return None


def _style_parts(tbl_pr: Element | None, row: int, col: int, rows: int, cols: int) -> list[str]:
    """Names of the table-style parts that apply to cell (row, col), weakest first."""
    flag = lambda name: tbl_pr is not None and tbl_pr.get(name) in ("1", "true")  # noqa: E731
    first_row, last_row = flag("firstRow"), flag("lastRow")
    first_col, last_col = flag("firstCol"), flag("lastCol")
    parts = ["wholeTbl"]
    if flag("bandRow"):
        index = row - (1 if first_row else 0)
        parts.append("band1H" if index % 2 == 0 else "band2H")
    if flag("bandCol"):
        index = col - (1 if first_col else 0)
        parts.append("band1V" if index % 2 == 0 else "band2V")
    if last_col and col == cols - 1:
        parts.append("lastCol")
    if first_col and col == 0:
        parts.append("firstCol")
    if last_row and row == rows - 1:
        parts.append("lastRow")
    if first_row and row == 0:
        parts.append("firstRow")
    return parts


def _edge_line(canvas: Canvas, ln: Element | None) -> Line | None:
    if ln is None:
        return None
    return line_of(canvas, [], None, canvas.px_per_emu, lines=[ln])


def _style_fill(canvas: Canvas, tc_style: Element | None, scope: Scope) -> Fill | NoFill | NotSet:
    """The fill a table-style part gives: its own (a:fill) or the theme's (a:fillRef); NOT_SET
    when it gives none."""
    ref = child(tc_style, "fillRef")
    if ref is not None:
        return ref_fill(canvas, ref, scope)
    return fill_of(canvas, child(tc_style, "fill"), scope)


def _style_edge(canvas: Canvas, edge: Element | None) -> Line | None | EllipsisType:
    """The line of a table-style border (a:left, a:insideH, ...): its own a:ln or the theme's
    line through a:lnRef; ``...`` when it says neither."""
    ln = child(edge, "ln")
    if ln is not None:
        return _edge_line(canvas, ln)
    if child(edge, "lnRef") is not None:
        return line_of(canvas, [], edge, canvas.px_per_emu)
    return ...


class _Cell(NamedTuple):
    """A cell that is drawn (one no merge covers): its first row and column, the row and column
    after its last, its properties, the table-style parts that apply to it and its text."""

    row: int
    col: int
    end_row: int
    end_col: int
    tc_pr: Element | None
    parts: list[Element | None]
    tx_body: Element | None
    text_style: TextStyle


#: The line of each edge of a cell ("lnL", "lnR", "lnT", "lnB") and whether the cell sets it itself.
_Edges: TypeAlias = dict[str, tuple[Line | None, bool]]


@drawer("table")
def draw_table(canvas: Canvas, element: Element, transform: Transform, scope: Scope) -> None:
    """A table: each cell's fill and text, row by row, then the borders over all cells."""
    xfrm = child(element, "xfrm")
    place = placement(xfrm, transform)
    tbl = path(element, "graphic", "graphicData", "tbl")
    if place is None or tbl is None:
        return
    tbl_pr = child(tbl, "tblPr")
    style_id_el = child(tbl_pr, "tableStyleId")
    style = _table_style(scope, style_id_el.text.strip() if style_id_el is not None and style_id_el.text else None)
    widths = [int(col.get("w", "0")) for col in children(child(tbl, "tblGrid"), "gridCol")]
    rows = children(tbl, "tr")
    heights = [int(tr.get("h", "0")) for tr in rows]
    # Cell edges in pixels: the frame's position plus the running sums of the grid in EMU.
    off = child(xfrm, "off")
    left, top = int(off.get("x")), int(off.get("y"))
    px_x = [round(transform.ox + transform.kx * x) for x in accumulate(widths, initial=left)]
    cells = _cells(canvas, rows, tbl_pr, style, len(widths), scope)
    px_y = _row_edges(canvas, cells, heights, px_x, transform.oy + transform.ky * top, transform.ky)
    borders = [_draw_cell(canvas, cell, px_x, px_y, (len(rows), len(widths)), scope) for cell in cells]
    _stroke_borders(canvas, borders)


def _cells(
    canvas: Canvas, rows: list[Element], tbl_pr: Element | None, style: Element | None, ncols: int, scope: Scope
) -> list[_Cell]:
    """The cells of a table that are drawn, row by row: merged cells once, as their first cell."""
    nrows = len(rows)
    cells = []
    for r, tr in enumerate(rows):
        for c, tc in enumerate(children(tr, "tc")):
            if c >= ncols or tc.get("hMerge") in ("1", "true") or tc.get("vMerge") in ("1", "true"):
                continue
            span_c = max(1, int(tc.get("gridSpan", "1")))
            span_r = max(1, int(tc.get("rowSpan", "1")))
            c1, r1 = min(ncols, c + span_c), min(nrows, r + span_r)
            parts = []
            if style is not None:
                parts = [child(style, name) for name in _style_parts(tbl_pr, r, c, nrows, ncols)]
            tc_pr = child(tc, "tcPr")
            tx_body, text_style = _cell_text(canvas, tc, tc_pr, parts, scope)
            cells.append(_Cell(r, c, r1, c1, tc_pr, parts, tx_body, text_style))
    return cells


def _row_edges(
    canvas: Canvas, cells: list[_Cell], heights: list[int], px_x: list[int], top_px: float, ky: float
) -> list[int]:
    """The rows' edges in pixels, from the table's top (``top_px``) down; ``ky`` is pixels per EMU."""
    # Rows grow to hold their text, as office applications lay tables out.
    row_px = [ky * h for h in heights]
    for cell in cells:
        vertical = cell.tc_pr is not None and cell.tc_pr.get("vert", "horz") != "horz"
        # (vertical text runs along the row)
        if cell.end_row == cell.row + 1 and cell.tx_body is not None and not vertical:
            box = (px_x[cell.col], 0, px_x[cell.end_col], 0)
            needed = text_height(canvas, cell.tx_body, box, cell.text_style)
            row_px[cell.row] = max(row_px[cell.row], needed)
    return [round(y) for y in accumulate(row_px, initial=top_px)]


def _draw_cell(
    canvas: Canvas, cell: _Cell, px_x: list[int], px_y: list[int], size: tuple[int, int], scope: Scope
) -> tuple[Box, _Edges]:
    """Paint a cell's fill (its own, else its table style's) and draw its text; its box and the
    lines of its edges, for the borders drawn over all cells. ``size`` is (rows, columns)."""
    box = (px_x[cell.col], px_y[cell.row], px_x[cell.end_col], px_y[cell.end_row])
    fill = fill_of(canvas, cell.tc_pr, scope)
    if fill is NOT_SET:
        fill = NO_FILL
        for part in cell.parts:
            part_fill = _style_fill(canvas, child(part, "tcStyle"), scope)
            if part_fill is not NOT_SET:
                fill = part_fill
    if fill is not NO_FILL:
        paint_box(canvas, box, fill)
    edges = _cell_borders(canvas, cell, *size)
    vert = cell.tc_pr.get("vert") if cell.tc_pr is not None else None
    if not draw_vertical_text(canvas, cell.tx_body, box, cell.text_style, vert):
        draw_text(canvas, cell.tx_body, box, cell.text_style)
    return box, edges


def _stroke_borders(canvas: Canvas, borders: list[tuple[Box, _Edges]]) -> None:
    """Stroke the cells' borders over the cells."""
    # The table style's borders first: a cell's own border wins over its neighbour's style.
    for own in (False, True):
        for (x0, y0, x1, y1), edges in borders:
            for side, (line, explicit) in edges.items():
                if line is None or explicit != own:
                    continue
                points = {
                    "lnL": [(x0, y0), (x0, y1)], "lnR": [(x1, y0), (x1, y1)],
                    "lnT": [(x0, y0), (x1, y0)], "lnB": [(x0, y1), (x1, y1)],
                }[side]
                stroke(canvas, points, line)


def _cell_borders(canvas: Canvas, cell: _Cell, nrows: int, ncols: int) -> _Edges:
    """(line, the cell's own?) of each edge of a cell: the cell's own, else the table style's."""
    tc_pr, parts = cell.tc_pr, cell.parts
    edges: _Edges = {}
    style_names = {
        "lnL": "left" if cell.col == 0 else "insideV", "lnR": "right" if cell.end_col == ncols else "insideV",
        "lnT": "top" if cell.row == 0 else "insideH", "lnB": "bottom" if cell.end_row == nrows else "insideH",
    }
    # a part's own outer edge (e.g. firstRow's bottom) applies at that part's edge
    part_edges = {"lnL": "left", "lnR": "right", "lnT": "top", "lnB": "bottom"}
    for side in ("lnL", "lnR", "lnT", "lnB"):
        own = child(tc_pr, side)
        if own is not None:
            edges[side] = (_edge_line(canvas, own), True)
            continue
        line = None
        for part in parts:
            bdr = path(part, "tcStyle", "tcBdr")
            name = style_names[side] if part is parts[0] else part_edges[side]
            found = _style_edge(canvas, child(bdr, name))
            if found is not ...:
                line = found
        edges[side] = (line, False)
    return edges


def _cell_text(
    canvas: Canvas, tc: Element, tc_pr: Element | None, parts: list[Element | None], scope: Scope
) -> tuple[Element | None, TextStyle]:
    """A cell's text body and the TextStyle it draws with (table style text, cell margins)."""
    tx_body = child(tc, "txBody")
    colour_el, bold = None, None
    for part in parts:
        tx_style = child(part, "tcTxStyle")
        if tx_style is None:
            continue
        found = first_colour(tx_style)
        if found is not None:
            colour_el = found
        if tx_style.get("b"):
            bold = tx_style.get("b") == "on"
    lists = [uniform_style(colour_el, bold=bold)] if colour_el is not None or bold is not None else []
    lists.append(scope.default_text_style)
    margins = [int(tc_pr.get(k, d)) if tc_pr is not None else d for k, d in
               (("marL", _MARGIN_LR), ("marT", _MARGIN_TB), ("marR", _MARGIN_LR), ("marB", _MARGIN_TB))]
    body = etree.Element(qn("a:bodyPr"), lIns=str(margins[0]), tIns=str(margins[1]),
                         rIns=str(margins[2]), bIns=str(margins[3]),
                         anchor=tc_pr.get("anchor", "t") if tc_pr is not None else "t")
    return tx_body, TextStyle(lists, [], canvas.theme.text_colour, override=body)

