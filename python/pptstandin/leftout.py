"""What the built-in renderer left out of a slide, as records the renderer choice reads.

A drawer that cannot draw a shape fully tallies it on the canvas with a cause;
the slide's tally comes back with its image as :class:`LeftOut` records, one
per kind and way. The phrase is what the slide's warning says, e.g.
"1 chart drawn as a framed box (stock)"; the cause is what decides whether
another renderer should draw the slide instead.
"""

from __future__ import annotations

import enum
import json
from collections.abc import Iterable
from dataclasses import dataclass


class Cause(enum.Enum):
    """Why something is missing from a slide, or drawn otherwise than in the deck."""

    #: A kind or variant the renderer does not draw (drawn as a box, or not at all).
    NOT_DRAWN = "not drawn"
    #: An OLE object or control without a picture the renderer can read.
    NO_PICTURE = "no picture"
    #: Its drawer failed.
    ERROR = "an error"
    #: The slide's drawing ran out of time before it came to it.
    OUT_OF_TIME = "out of time"
    #: Drawn, but simpler than in the deck (a 3-D chart drawn flat, a connector drawn straight).
    SIMPLIFIED = "drawn simpler"
    #: The deck holds nothing to draw (a picture that names no image, or an image the deck lacks).
    ABSENT = "absent from the deck"

    @property
    def missing(self) -> bool:
        """Whether something the deck holds is missing from the slide (not merely drawn simpler,
        nor absent from the deck itself): what another renderer may draw."""
        return self not in (Cause.SIMPLIFIED, Cause.ABSENT)


@dataclass(frozen=True)
class LeftOut:
    """One kind of thing left out of a slide, or drawn otherwise: its tally as the warning words it."""

    #: The kind of shape: "OLE object", "chart", "picture".
    kind: str
    #: The warning's words: "1 OLE object drawn as a box".
    phrase: str
    cause: Cause

    def as_json(self) -> dict[str, str]:
        return {"kind": self.kind, "phrase": self.phrase, "cause": self.cause.name}

    @classmethod
    def from_json(cls, data: dict[str, str]) -> LeftOut:
        return cls(str(data["kind"]), str(data["phrase"]), Cause[data["cause"]])


def missing(left_out: Iterable[LeftOut]) -> list[LeftOut]:
    """The records that say something the deck holds is missing from the slide."""
    return [item for item in left_out if item.cause.missing]


def encode(left_out: Iterable[LeftOut]) -> bytes:
    """The records as UTF-8 JSON, as the drawing helper sends them."""
    return json.dumps([item.as_json() for item in left_out]).encode("utf-8")


def decode(data: bytes) -> tuple[LeftOut, ...]:
    """The records that :func:`encode` wrote (nothing for empty data)."""
    if not data:
        return ()
    return tuple(LeftOut.from_json(item) for item in json.loads(data.decode("utf-8")))


__all__ = ["Cause", "LeftOut", "decode", "encode", "missing"]
