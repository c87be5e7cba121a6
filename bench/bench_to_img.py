"""A whole `zandrel to-img` run with the built-in renderer beside the same run with LibreOffice.

Usage: python bench/bench_to_img.py [DECK.pptx | FOLDER] [--runs 3] [--width 4800] [--marked 3]
                                    [--memory 10 60] [--memory-width 4800]

Speed: the deck (or the first deck of 28 slides in FOLDER, else the deck
with the most slides there; a generated 28-slide deck when none is named) is
copied into a fresh folder with `crop_region` markers added to --marked of
its slides, and `zandrel to-img` runs there, as a user runs it, once per
renderer in each round, alternating (builtin, libreoffice, builtin, ...), so
that both share the machine's load as it drifts. It prints every run's wall
seconds and processor seconds (its own and those of every process it waited
for), each renderer's median and the median of the per-round ratios
builtin / libreoffice of the wall seconds (the target: at most 0.8). On a
machine busy with other work the second core is not free for the helpers,
and the wall figures drift towards the processor seconds.

Memory: generated decks of the --memory slide counts, each slide with a
picture, shapes and text, run wholly by the built-in renderer at
--memory-width; it prints the peak resident memory of the largest process of
the run (the command or its drawing helper) for each count, and the ratio of
the largest count's peak to the smallest's (the target: at most 1.1).

Prints its figures; asserts nothing.
"""

from __future__ import annotations

import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

KEYWORD = "crop_region"
CONFIG = """\
config:
  target_slides: "all"
  search_keyword: "{keyword}"
  output_dir: "./img"
  scale_width: {width}
  padding: -40
"""
RENDERERS = ("builtin", "libreoffice")


@dataclass(frozen=True)
class Run:
    seconds: float
    #: user + system seconds of the run and every process it waited for (LibreOffice, the helpers)
    cpu: float
    peak_mib: float
    status: int


def zandrel_command() -> list[str]:
    """The `zandrel` console script beside this interpreter, or `python -m zandrel`."""
    script = shutil.which("zandrel", path=str(Path(sys.executable).parent))
    return [script] if script else [sys.executable, "-m", "zandrel"]


def generated_deck(path: Path, slides: int) -> Path:
    """A deck of ``slides`` slides, each with a photo-like picture, filled shapes and text."""
    from PIL import Image
    from pptx import Presentation
    from pptx.dml.color import RGBColor
    from pptx.enum.shapes import MSO_SHAPE
    from pptx.util import Inches, Pt

    prs = Presentation()
    prs.slide_width, prs.slide_height = Inches(13.333), Inches(7.5)
    for number in range(1, slides + 1):
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        title = slide.shapes.add_textbox(Inches(0.5), Inches(0.3), Inches(12), Inches(1))
        title.text_frame.text = f"Slide {number}: results and notes"
        title.text_frame.paragraphs[0].runs[0].font.size = Pt(32)
        picture = Image.effect_mandelbrot((640, 400), (-2.0 + number * 0.01, -1.0, 1.0, 1.0), 60).convert("RGB")
        stream = io.BytesIO()
        picture.save(stream, format="PNG")
        stream.seek(0)
        slide.shapes.add_picture(stream, Inches(0.5), Inches(1.5), Inches(6), Inches(3.75))
        for i, rgb in enumerate([(200, 60, 30), (30, 120, 200), (40, 160, 80)]):
            shape = slide.shapes.add_shape(
                MSO_SHAPE.ROUNDED_RECTANGLE, Inches(7 + 2 * i), Inches(1.5), Inches(1.8), Inches(2)
            )
            shape.fill.solid()
            shape.fill.fore_color.rgb = RGBColor(*rgb)
            shape.text_frame.text = f"Part {i + 1}"
        body = slide.shapes.add_textbox(Inches(7), Inches(4), Inches(5.8), Inches(3))
        body.text_frame.word_wrap = True
        body.text_frame.text = "Findings of the quarter, with the figures behind them. " * 6
    prs.save(path)
    return path


def marked_copy(deck: Path, folder: Path, marked: int) -> int:
    """Copy ``deck`` into ``folder`` as deck.pptx with a keyword box on ``marked`` slides spread over it;
    returns the slide count."""
    from pptx import Presentation
    from pptx.util import Inches

    prs = Presentation(str(deck))
    count = len(prs.slides)
    chosen = {1 + round(i * (count - 1) / max(1, marked - 1)) for i in range(marked)} if marked else set()
    for number in sorted(chosen):
        box = prs.slides[number - 1].shapes.add_textbox(Inches(1), Inches(1), Inches(3), Inches(1.5))
        box.text_frame.text = KEYWORD
    prs.save(str(folder / "deck.pptx"))
    return count


def run_once(folder: Path, renderer: str, width: int) -> Run:
    """One `zandrel to-img` in ``folder``, timed from outside, with its largest process's peak memory."""
    shutil.rmtree(folder / "img", ignore_errors=True)
    (folder / "config.yaml").write_text(CONFIG.format(keyword=KEYWORD, width=width), encoding="utf-8")
    env = {k: v for k, v in os.environ.items() if k not in ("PYCLI_DEBUG", "ZANDREL_DECK")}
    env.update(ZANDREL_RENDERER=renderer, PYTHONIOENCODING="utf-8")
    started = time.perf_counter()
    proc = subprocess.Popen(
        [*zandrel_command(), "to-img", "-c", "config.yaml"], cwd=folder, env=env,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
    )
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - started
    proc.returncode = os.waitstatus_to_exitcode(status)
    # ru_maxrss of a reaped child: its own peak, or that of the largest process it reaped (KiB).
    return Run(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, proc.returncode)


def pick_deck(given: Path | None, work: Path) -> Path:
    if given is None:
        return generated_deck(work / "generated-28.pptx", 28)
    if given.is_file():
        return given
    from pptx import Presentation

    counts = {}
    for deck in sorted(given.glob("*.pptx")):
        try:
            counts[deck] = len(Presentation(str(deck)).slides)
        except Exception:  # a deck python-pptx cannot read is passed over
            continue
    if not counts:
        raise SystemExit(f"no readable .pptx in {given}")
    exact = [deck for deck, count in counts.items() if count == 28]
    return exact[0] if exact else max(counts, key=counts.get)


def speed(deck: Path, work: Path, runs: int, width: int, marked: int) -> None:
    folder = work / "speed"
    folder.mkdir()
    count = marked_copy(deck, folder, marked)
    print(f"deck {deck.name}: {count} slides, {marked} marked, {width} px; {runs} round(s), alternating")
    if shutil.which("soffice") is None:
        print("LibreOffice (soffice) is not on PATH: only the built-in renderer is timed")
    renderers = [r for r in RENDERERS if r != "libreoffice" or shutil.which("soffice")]
    times: dict[str, list[float]] = {r: [] for r in renderers}
    cpu: dict[str, list[float]] = {r: [] for r in renderers}
    run_once(folder, renderers[0], width)  # warm-up: fonts, caches, the first soffice start
    for round_number in range(1, runs + 1):
        row = []
        for renderer in renderers:
            result = run_once(folder, renderer, width)
            times[renderer].append(result.seconds)
            cpu[renderer].append(result.cpu)
            note = "" if result.status == 0 else f" (exit {result.status})"
            row.append(f"{renderer} {result.seconds:6.2f} s (cpu {result.cpu:6.2f} s), "
                       f"peak {result.peak_mib:6.0f} MiB{note}")
        print(f"  round {round_number}: " + " | ".join(row))
    for renderer in renderers:
        values = times[renderer]
        middle = statistics.median(values)
        print(f"  {renderer:12s} median {middle:6.2f} s (min {min(values):.2f}, max {max(values):.2f}); "
              f"cpu median {statistics.median(cpu[renderer]):.2f} s")
    if len(renderers) == 2:
        ratios = [b / lo for b, lo in zip(times["builtin"], times["libreoffice"])]
        print(f"  builtin / libreoffice: median {statistics.median(ratios):.2f} "
              f"(rounds: {', '.join(f'{r:.2f}' for r in ratios)}); target at most 0.80")


def memory(work: Path, counts: list[int], width: int) -> None:
    print(f"memory: generated decks, built-in renderer, {width} px, every slide marked")
    peaks = {}
    for count in counts:
        folder = work / f"memory-{count}"
        folder.mkdir()
        deck = generated_deck(work / f"memory-{count}.pptx", count)
        marked_copy(deck, folder, count)
        result = run_once(folder, "builtin", width)
        peaks[count] = result.peak_mib
        note = "" if result.status == 0 else f" (exit {result.status})"
        print(f"  {count:4d} slides: {result.seconds:6.2f} s, peak {result.peak_mib:6.0f} MiB{note}")
    low, high = min(counts), max(counts)
    print(f"  peak for {high} / peak for {low}: {peaks[high] / peaks[low]:.3f}; target at most 1.10")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("deck", nargs="?", type=Path, help="a deck, or a folder to take one from")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--width", type=int, default=4800)
    parser.add_argument("--marked", type=int, default=3)
    parser.add_argument("--memory", type=int, nargs="*", default=[10, 60], help="slide counts (none: skip)")
    parser.add_argument("--memory-width", type=int, default=4800)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-to-img-") as temp:
        work = Path(temp)
        speed(pick_deck(args.deck, work), work, args.runs, args.width, args.marked)
        if len(args.memory) >= 2:
            memory(work, sorted(args.memory), args.memory_width)


if __name__ == "__main__":
    main()
