"""Seconds the built-in renderer takes to draw one text box holding a lot of text.

Usage: python bench/bench_text_layout.py [--sizes 100000,1000000] [--width 1600]

For each size (characters) it builds decks with one wrapped text box holding that much text,
in three shapes: words (varied, some hyphenated) in one paragraph; one word without a space,
cut into lines; and a paragraph per two letters. It times drawing each slide. The layout is
meant to grow with the text: ten times the text, about ten times the time at most. Prints a
table; asserts nothing.
"""

from __future__ import annotations

import argparse
import random
import tempfile
import time
from pathlib import Path

from pptx import Presentation
from pptx.util import Inches

from pptstandin.builtin import BuiltinRenderer

_WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta-eta", "theta", "iota", "kappa", "lambda"]


def text_of(shape: str, characters: int) -> str:
    if shape == "one word":
        return "abcdefghij" * (characters // 10)
    if shape == "paragraphs":
        return "ab\n" * (characters // 3)
    rng = random.Random(characters)
    words, size = [], 0
    while size < characters:
        word = rng.choice(_WORDS) + str(rng.randrange(1000))
        words.append(word)
        size += len(word) + 1
    return " ".join(words)


def deck_with_text(path: Path, text: str) -> Path:
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(8), Inches(5))
    box.text_frame.word_wrap = True
    box.text_frame.text = text
    prs.save(path)
    return path


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="100000,1000000", help="characters of text, comma-separated")
    parser.add_argument("--width", type=int, default=1600)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-text-") as tmp:
        for shape in ("words", "one word", "paragraphs"):
            for characters in (int(size) for size in args.sizes.split(",")):
                deck = deck_with_text(Path(tmp) / "text.pptx", text_of(shape, characters))
                renderer = BuiltinRenderer(Presentation(str(deck)), time_limit=86400)
                started = time.perf_counter()
                renderer.render(1, args.width, args.width * 3 // 4)
                print(f"{shape:>10}, {characters:>8} characters: {time.perf_counter() - started:7.2f} s", flush=True)
                renderer.close()


if __name__ == "__main__":
    main()
