"""Looking DrawingML up: children by local name, whatever their namespace.

Drawers read the shape's XML element (python-pptx's oxml elements) through
these, so one drawer serves the slide's ``p:`` shapes and the ``dsp:`` shapes
of a SmartArt drawing alike.
"""

from __future__ import annotations

from collections.abc import Iterable
from typing import Any, Protocol, TypeAlias

from lxml import etree
from pptx.oxml.ns import qn

#: An element of a part's XML: python-pptx's oxml elements are lxml elements.
Element: TypeAlias = etree._Element
#: What holds fill or line elements as its children: an element, or a list of them.
Holder: TypeAlias = Element | Iterable[Element]


class PartScope(Protocol):
    """Where markup lives, as reading it needs: its package part (python-pptx's, no public
    type), and the bytes of the parts its relationships name (pictures)."""

    @property
    def part(self) -> Any: ...

    def related_blob(self, rid: str | None) -> bytes | None: ...

EMU_PER_POINT = 12700


_R_ID = qn("r:id")


_R_EMBED = qn("r:embed")


def local(element: Element) -> str:
    return etree.QName(element).localname


def child(element: Element | None, name: str) -> Element | None:
    """The first child of ``element`` whose local name is ``name`` (any namespace), or None."""
    if element is None:
        return None
    for item in element.iterchildren("{*}" + name):  # lxml matches the local name in C
        return item
    return None


def path(element: Element | None, *names: str) -> Element | None:
    """child(child(element, a), b)... ; None as soon as a step is missing."""
    for name in names:
        element = child(element, name)
        if element is None:
            return None
    return element


def children(element: Element | None, name: str) -> list[Element]:
    if element is None:
        return []
    return list(element.iterchildren("{*}" + name))


def children_of(element: Element | None) -> list[Element]:
    """The element children of ``element`` (none for None)."""
    return [] if element is None else [item for item in element if isinstance(item.tag, str)]


def placeholder_of(element: Element) -> Element | None:
    """The p:ph of a shape element that is a placeholder, or None."""
    for holder in ("nvSpPr", "nvPicPr", "nvGraphicFramePr", "nvGrpSpPr", "nvCxnSpPr"):
        ph = path(element, holder, "nvPr", "ph")
        if ph is not None:
            return ph
    return None


def r_id(element: Element | None) -> str | None:
    """The relationship id an element points through (r:embed or r:id), or None."""
    if element is None:
        return None
    return element.get(_R_EMBED) or element.get(_R_ID)


def xfrm_of(element: Element) -> Element | None:
    """The a:xfrm of a shape element (in spPr, grpSpPr or a graphic frame's own xfrm), or None."""
    for holder in ("spPr", "grpSpPr"):
        xfrm = path(element, holder, "xfrm")
        if xfrm is not None:
            return xfrm
    return child(element, "xfrm")


def number(element: Element, key: str, default: int = 0) -> int:
    """An attribute as a whole number; ``default`` when it is missing or not one."""
    try:
        return int(element.get(key, default))
    except ValueError:
        return default


def fraction(element: Element, key: str, default: float = 0.0) -> float:
    """An attribute in thousandths of a percent (100000 = 1) as a fraction."""
    return number(element, key, round(default * 100000)) / 100000
