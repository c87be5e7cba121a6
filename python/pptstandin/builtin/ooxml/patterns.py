"""Preset patterns of pattern fills (a:pattFill prst): 8 x 8 cells of foreground and background.

Each pattern is eight rows of eight bits, the high bit leftmost, 1 for the foreground colour.
Unknown names stand for half and half.
"""

from __future__ import annotations

# An ordered-dither matrix: the percentage patterns switch on the cells below their share.
_BAYER = (
    (0, 32, 8, 40, 2, 34, 10, 42), (48, 16, 56, 24, 50, 18, 58, 26), (12, 44, 4, 36, 14, 46, 6, 38),
    (60, 28, 52, 20, 62, 30, 54, 22), (3, 35, 11, 43, 1, 33, 9, 41), (51, 19, 59, 27, 49, 17, 57, 25),
    (15, 47, 7, 39, 13, 45, 5, 37), (63, 31, 55, 23, 61, 29, 53, 21),
)


def _percent(share: int) -> tuple[int, ...]:
    return tuple(sum(0x80 >> x for x in range(8) if _BAYER[y][x] < share * 64 / 100) for y in range(8))


def _rows(*rows: int, repeat: int = 1) -> tuple[int, ...]:
    return tuple(rows) * repeat


def _diagonal(width: int, period: int, down: bool = True, dash: bool = False) -> tuple[int, ...]:
    """Diagonal lines ``width`` bits wide every ``period`` bits, running down (or up) to the right."""
    rows = []
    for y in range(8):
        bits = 0
        for x in range(8):
            along = (x - y) % period if down else (x + y) % period
            if along < width and not (dash and y >= 4):
                bits |= 0x80 >> x
        rows.append(bits)
    return tuple(rows)


_PATTERNS = {
    **{f"pct{share}": _percent(share) for share in (5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90)},
    "horz": _rows(0xFF, 0, 0, 0, 0, 0, 0, 0),
    "ltHorz": _rows(0xFF, 0, 0, 0, repeat=2),
    "narHorz": _rows(0xFF, 0, repeat=4),
    "dkHorz": _rows(0xFF, 0xFF, 0, 0, repeat=2),
    "dashHorz": _rows(0xF0, 0, 0, 0, 0x0F, 0, 0, 0),
    "vert": _rows(0x80, repeat=8),
    "ltVert": _rows(0x88, repeat=8),
    "narVert": _rows(0xAA, repeat=8),
    "dkVert": _rows(0xCC, repeat=8),
    "dashVert": _rows(0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08),
    "cross": _rows(0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80),
    "lgGrid": _rows(0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80),
    "smGrid": _rows(0xFF, 0x88, 0x88, 0x88, repeat=2),
    "dotGrid": _rows(0xAA, 0, 0x80, 0, 0x80, 0, 0x80, 0),
    "dnDiag": _diagonal(1, 8),
    "upDiag": _diagonal(1, 8, down=False),
    "ltDnDiag": _diagonal(1, 4),
    "ltUpDiag": _diagonal(1, 4, down=False),
    "dkDnDiag": _diagonal(2, 4),
    "dkUpDiag": _diagonal(2, 4, down=False),
    "wdDnDiag": _diagonal(3, 8),
    "wdUpDiag": _diagonal(3, 8, down=False),
    "dashDnDiag": _diagonal(1, 4, dash=True),
    "dashUpDiag": _diagonal(1, 4, down=False, dash=True),
    "diagCross": tuple(a | b for a, b in zip(_diagonal(1, 8), _diagonal(1, 8, down=False))),
    "smCheck": _rows(0xCC, 0xCC, 0x33, 0x33, repeat=2),
    "lgCheck": _rows(0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F),
    "solidDmnd": _rows(0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00),
    "openDmnd": _rows(0x80, 0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41),
    "dotDmnd": _rows(0x80, 0, 0x22, 0, 0x08, 0, 0x22, 0),
    "horzBrick": _rows(0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08),
    "diagBrick": _rows(0x80, 0x40, 0x20, 0x10, 0x18, 0x24, 0x42, 0x81),
    "zigZag": _rows(0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18),
    "wave": _rows(0x00, 0x18, 0xA4, 0x03, 0x00, 0x18, 0xA4, 0x03),
    "trellis": _rows(0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99),
    "weave": _rows(0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51),
    "plaid": _rows(0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0),
    "divot": _rows(0x00, 0x20, 0x40, 0x20, 0x00, 0x04, 0x02, 0x04),
    "shingle": _rows(0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01),
    "sphere": _rows(0x77, 0x98, 0xF8, 0xF8, 0x77, 0x89, 0x8F, 0x8F),
    "smConfetti": _rows(0x80, 0x10, 0x02, 0x20, 0x01, 0x08, 0x40, 0x04),
    "lgConfetti": _rows(0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D),
}
_DEFAULT = "pct50"


def share(name: str) -> float:
    """The share (0..1) of a pattern's cells in the foreground colour."""
    return sum(bin(row).count("1") for row in pattern_rows(name)) / 64


def pattern_rows(name: str) -> tuple[int, ...]:
    """The eight rows of eight bits of a preset pattern (1: foreground), half and half when unknown."""
    return _PATTERNS.get(name, _PATTERNS[_DEFAULT])
