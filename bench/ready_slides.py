"""`zandrel` with slide pictures that are already drawn: the floor under any renderer.

Usage: python bench/ready_slides.py KEPT_DIR ZANDREL_ARGS...

KEPT_DIR holds slide_N.png files kept by an earlier `zandrel cut --keep-slides`
at the same width. This process registers a renderer named "ready" that hands
each slide's kept PNG bytes back as they are (no drawing, no encoding), makes
it the renderer of the run and runs `zandrel ZANDREL_ARGS`. Whatever the run
takes then is what is left when drawing costs nothing: starting Python, the
imports, reading the deck, and the run's own reading and cutting of each
slide picture. A missing picture is an error, never a blank slide.
"""
from __future__ import annotations

import os
import sys
from pathlib import Path

from PIL import Image

import pptstandin  # noqa: F401  (registers the stand-in's own renderers first)
from pptstandin.deck.source import DeckSource
from pptstandin.renderers import RendererKind, register
from zandrel.cli import main as zandrel_main
from zandrel.cut import KEPT_SLIDE


class ReadySlides:
    """Serves the kept pictures of one deck."""

    def __init__(self, folder: Path) -> None:
        self._folder = folder

    def render(self, slide_number: int, width: int, height: int) -> Image.Image:
        path = self._folder / KEPT_SLIDE.format(slide_number)
        encoded = path.read_bytes()
        with Image.open(path) as kept:
            if kept.size != (width, height):
                raise ValueError(f"{path} is {kept.size[0]} x {kept.size[1]}, not {width} x {height}")
        # Export writes the bytes an image carries as they are, and reads nothing else of it:
        # a 1 x 1 placeholder saves allocating the slide's pixels for nothing.
        placeholder = Image.new("RGB", (1, 1))
        placeholder.encoded_png = encoded
        return placeholder

    def close(self) -> None:
        pass


def main() -> int:
    if len(sys.argv) < 3:
        raise SystemExit(__doc__.splitlines()[2])
    folder = Path(sys.argv[1]).resolve()

    def open_ready(deck: DeckSource) -> ReadySlides:
        return ReadySlides(folder)

    register(RendererKind("ready", "slide pictures drawn before the run", open_ready))
    os.environ["ZANDREL_RENDERER"] = "ready"
    sys.argv = ["zandrel", *sys.argv[2:]]
    return zandrel_main()


if __name__ == "__main__":
    sys.exit(main())
