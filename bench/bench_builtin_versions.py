"""Seconds per slide of the built-in renderer as it is, beside another version of it.

Usage: python bench/bench_builtin_versions.py --before DIR [--deck DECK.pptx ...] [--width 4800] [--rounds 3]

DIR is the folder that holds `pptstandin` in another checkout of this project
(`python`, or `platform` in older ones), for
example one made with `git worktree add --detach ../before REV`. Each version
runs in a worker process of its own that imports `pptstandin` from its folder
(the same interpreter and wheels for both); every round draws every slide of
every deck once with each, alternating A, B, A, B so that both share the
machine's load. A deck is parsed once per worker; only drawing is timed.
Without --deck, a generated deck (shapes, a picture, text) is drawn.
Prints the median seconds per slide for each deck and their ratio; asserts
nothing.
"""
from __future__ import annotations

import argparse
import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[1]


def worker(package_dir: str) -> None:
    """Answer `deck width` lines on stdin with the seconds that drawing every slide took."""
    sys.path.insert(0, package_dir)
    import logging

    from pptx import Presentation

    from pptstandin.builtin import BuiltinRenderer

    logging.disable(logging.WARNING)  # what a slide cannot draw is said once; not timed here
    renderers = {}
    for line in sys.stdin:
        deck, width = line.rsplit(" ", 1)
        if deck not in renderers:
            prs = Presentation(deck)
            renderers[deck] = (BuiltinRenderer(prs), len(prs.slides), prs.slide_width / prs.slide_height)
        renderer, count, aspect = renderers[deck]
        width = int(width)
        height = round(width / aspect)
        started = time.perf_counter()
        for number in range(1, count + 1):
            renderer.render(number, width, height)
        print(json.dumps({"seconds": time.perf_counter() - started, "slides": count}), flush=True)


class Worker:
    def __init__(self, package_dir: Path):
        self.process = subprocess.Popen(
            [sys.executable, __file__, "--worker", str(package_dir)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
        )

    def draw(self, deck: Path, width: int) -> float:
        self.process.stdin.write(f"{deck} {width}\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        return answer["seconds"] / answer["slides"]

    def close(self) -> None:
        self.process.stdin.close()
        self.process.wait()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", type=Path, required=True, help="the folder holding the other version's pptstandin")
    parser.add_argument("--deck", type=Path, action="append", help="a deck to draw (repeatable)")
    parser.add_argument("--width", type=int, default=4800)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if not (args.before / "pptstandin").is_dir():
        parser.error(f"{args.before} holds no pptstandin package")

    with tempfile.TemporaryDirectory() as scratch:
        decks = args.deck
        if not decks:
            sys.path.insert(0, str(CHECKOUT / "bench"))
            from bench_render import generated_deck

            decks = [generated_deck(Path(scratch) / "generated.pptx", 10)]
        before, after = Worker(args.before), Worker(CHECKOUT / "python")
        times = {deck: ([], []) for deck in decks}
        try:
            for deck in decks:  # warm: parsing, fonts, caches
                before.draw(deck, args.width)
                after.draw(deck, args.width)
            for _ in range(args.rounds):
                for deck in decks:
                    times[deck][0].append(before.draw(deck, args.width))
                    times[deck][1].append(after.draw(deck, args.width))
        finally:
            before.close()
            after.close()

    print(f"built-in renderer, {args.width} px, median of {args.rounds} alternating rounds (s per slide)")
    print(f"{'deck':50} {'before':>8} {'after':>8} {'after/before':>13}")
    ratios = []
    for deck, (b, a) in times.items():
        mb, ma = statistics.median(b), statistics.median(a)
        ratios.append(ma / mb)
        print(f"{deck.name[:50]:50} {mb:8.3f} {ma:8.3f} {ma / mb:13.2f}")
    print(f"{'geometric mean of the ratios':50} {'':8} {'':8} {statistics.geometric_mean(ratios):13.2f}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--worker":
        worker(sys.argv[2])
    else:
        main()
