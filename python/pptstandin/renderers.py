"""What a slide renderer is, and the registry that names them.

A renderer draws the slides of one opened deck::

    renderer = kind.open(deck)          # kind = choose_renderer()
    image = renderer.render(3, 4800, 2700)
    renderer.close()

Each kind of renderer is registered under a name, as Pillow registers its
image plugins; the ``ZANDREL_RENDERER`` setting picks one by name when a deck is opened.
"auto" takes the kind set with ``set_auto`` (one renderer first, another for
what the first leaves out) when the kind it falls back on can run here, and
the first kind alone otherwise, with a warning; without such a rule, the first
registered kind that can run here.
"""

from __future__ import annotations

import logging
from collections.abc import Callable
from dataclasses import dataclass
from typing import TYPE_CHECKING, Protocol

from pptstandin.deck.source import DeckSource
from pptstandin.settings import AUTO, RENDERER_ENV, Settings

if TYPE_CHECKING:
    from PIL import Image

__all__ = [
    "DeckSource",
    "Renderer",
    "RendererKind",
    "choose_renderer",
    "register",
    "renderer_names",
    "set_auto",
]


log = logging.getLogger("hollex.pptstandin")


class Renderer(Protocol):
    """Draws the slides of one opened deck."""

    def render(self, slide_number: int, width: int, height: int) -> Image.Image:
        """Slide ``slide_number`` (counted from 1) as an RGB image of exactly width x height pixels.

        An image that carries its PNG encoding as ``encoded_png`` bytes is
        written with those bytes as they are.
        """
        ...

    def close(self) -> None:
        """Release everything the renderer holds; safe to call more than once."""
        ...


@dataclass(frozen=True)
class RendererKind:
    """One registered kind of renderer."""

    name: str
    #: What the log calls it: "LibreOffice", "the built-in renderer".
    title: str
    #: Builds the renderer for a deck (usually the renderer class or a thin wrapper around it).
    open: Callable[[DeckSource], Renderer]
    #: Why this kind cannot run here, or None when it can.
    unavailable: Callable[[], str | None] = lambda: None
    #: What the log calls an opened renderer, e.g. "LibreOffice 7.4.7.2" (may probe it);
    #: the title when None.
    describe: Callable[[Renderer], str] | None = None
    #: A line telling the user how to make an unavailable kind available.
    install_hint: str = ""

    def describe_renderer(self, renderer: Renderer) -> str:
        return self.describe(renderer) if self.describe is not None else self.title


_REGISTRY: dict[str, RendererKind] = {}


@dataclass(frozen=True)
class AutoRule:
    """What "auto" means: ``kind`` when the registered kind ``needs`` can run, else ``alone``."""

    kind: RendererKind
    needs: str
    alone: str


_AUTO: AutoRule | None = None


def set_auto(kind: RendererKind, needs: str, alone: str) -> None:
    """Make "auto" mean ``kind`` (which draws with the registered kinds ``alone`` and ``needs``),
    or ``alone`` by itself, with a warning, where ``needs`` cannot run."""
    global _AUTO
    _AUTO = AutoRule(kind, needs, alone)


def register(kind: RendererKind) -> RendererKind:
    """Register ``kind`` under its name; "auto" prefers kinds registered earlier."""
    name = kind.name.strip().lower()
    if not name or name == AUTO:
        raise ValueError(f"A renderer cannot be registered as {kind.name!r}")
    _REGISTRY[name] = kind
    return kind


def renderer_names() -> tuple[str, ...]:
    """Every value ``ZANDREL_RENDERER`` accepts, "auto" first."""
    return (AUTO, *_REGISTRY)


def choose_renderer(settings: Settings | None = None) -> RendererKind:
    """The kind of renderer that ``settings`` (read now, when not given) ask for with ``ZANDREL_RENDERER``.

    "auto" (also an unset or empty variable) follows the rule set with
    ``set_auto``; without one, it takes the first registered kind that can run
    here. Either warns when a kind had to be passed over. A kind named
    explicitly but unable to run is an error.
    """
    if settings is None:
        settings = Settings.read()
    name = settings.renderer
    if name != AUTO:
        kind = _REGISTRY.get(name)
        if kind is None:
            raise ValueError(
                f"{RENDERER_ENV} must be one of {', '.join(renderer_names())}; got {settings.renderer_text!r}"
            )
        reason = kind.unavailable()
        if reason:
            raise RuntimeError(f"{RENDERER_ENV}={name}, but {reason}")
        return kind
    if _AUTO is not None and _AUTO.needs in _REGISTRY and _AUTO.alone in _REGISTRY:
        return _auto_kind(_AUTO)
    passed_over: list[tuple[RendererKind, str]] = []
    for kind in _REGISTRY.values():
        reason = kind.unavailable()
        if not reason:
            for preferred, why in passed_over:
                hint = f"; {preferred.install_hint}" if preferred.install_hint else ""
                log.warning(f"{why}, so slides are drawn by {kind.title}{hint}")
            return kind
        passed_over.append((kind, reason))
    reasons = "; ".join(why for _, why in passed_over) or "no renderer is registered"
    raise RuntimeError(f"No slide renderer can run here: {reasons}")


def _auto_kind(rule: AutoRule) -> RendererKind:
    needed = _REGISTRY[rule.needs]
    reason = needed.unavailable()
    if not reason:
        return rule.kind
    alone = _REGISTRY[rule.alone]
    hint = f"; {needed.install_hint}" if needed.install_hint else ""
    log.warning(f"{reason}, so {alone.title} draws every slide, also what it cannot draw fully{hint}")
    return alone
