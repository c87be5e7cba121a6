"""`zandrel cut` against `zandrel to-img` on a deck with 3 of its slides marked.

Usage: python bench/bench_cut.py [DECK_OR_FOLDER] [--repeats 3] [--width 4800] [--renderers builtin,libreoffice]

DECK_OR_FOLDER (or ZANDREL_BENCH_DECKS) names a deck, or a folder from which
the deck with the fewest slides of at least 28 is taken; without either a
28-slide deck is made with python-pptx. Markers are added on 3 slides (the
second, the middle and the last but one). For each renderer, `to-img`
(A, every slide) and `cut` (B, the marked slides only) run in turns as real
processes with the same settings; the table gives each one's median, B/A,
and whether both wrote the same bytes. With them, in the same turns, runs
the floor (F): `cut` served the slide pictures an earlier `cut --keep-slides`
drew (bench/ready_slides.py), so that drawing costs nothing; F/A is the
least B/A any renderer could reach on this deck and machine. Then `cut --dry-run` runs on a deck of
at least 48 slides (the folder's, or a made one) with no soffice on the PATH:
its time, and that it wrote nothing. Prints; asserts nothing.
"""
from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from pptx import Presentation
from pptx.util import Emu, Pt

ZANDREL = shutil.which("zandrel", path=str(Path(sys.executable).parent)) or "zandrel"


def slide_count(path: Path) -> int:
    try:
        return len(Presentation(path).slides)
    except Exception:
        return 0


def pick_deck(source: str | None, at_least: int, folder: Path) -> Path:
    """A deck of ``at_least`` slides: the one named, the smallest such in a folder, or a made one."""
    if source and Path(source).is_file():
        return Path(source)
    if source and Path(source).is_dir():
        counted = [(slide_count(p), p.name, p) for p in sorted(Path(source).glob("*.pptx"))]
        fitting = sorted(c for c in counted if c[0] >= at_least)
        if fitting:
            return fitting[0][2]
    prs = Presentation()
    for number in range(1, at_least + 1):
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = f"Slide {number}"
        body = slide.placeholders[1].text_frame
        body.text = "A point worth making"
        for line in range(4):
            body.add_paragraph().text = f"detail {line + 1} of slide {number}"
    path = folder / f"made-{at_least}.pptx"
    prs.save(path)
    return path


def with_markers(source: Path, target: Path) -> list[int]:
    prs = Presentation(source)
    count = len(prs.slides)
    marked = [2, count // 2, count - 1]
    for number in marked:
        w, h = int(prs.slide_width), int(prs.slide_height)
        box = prs.slides[number - 1].shapes.add_textbox(Emu(w // 5), Emu(h // 4), Emu(w // 3), Emu(h // 3))
        box.text_frame.text = "crop_region"
        box.text_frame.paragraphs[0].runs[0].font.size = Pt(10)
    prs.save(target)
    return marked


def children_cpu() -> float:
    """Processor seconds of the finished child processes and their own children (0 where unknown)."""
    try:
        import resource
    except ImportError:  # Windows
        return 0.0
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(folder: Path, args: list[str], env: dict, command: list[str] | None = None) -> tuple[float, float]:
    """Wall and processor seconds of one `zandrel ARGS` (LibreOffice's processes included),
    or of ``command`` ARGS where given."""
    cpu, start = children_cpu(), time.perf_counter()
    proc = subprocess.run([*(command or [ZANDREL]), *args], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        raise SystemExit(f"zandrel {' '.join(args)} failed ({proc.returncode}): {proc.stderr.strip()[-400:]}")
    return seconds, children_cpu() - cpu


def outputs(folder: Path) -> dict[str, bytes]:
    files = sorted((folder / "img").glob("*.gif")) + [folder / "img_previous.md"]
    return {p.name: p.read_bytes() for p in files if p.exists()}


def compare(deck: Path, renderer: str, width: int, repeats: int, scratch: Path) -> tuple:
    env = {**os.environ, "ZANDREL_RENDERER": renderer}
    env.pop("PYCLI_DEBUG", None)
    folders = {}
    for name in ("to-img", "cut", "floor"):
        folders[name] = scratch / f"{renderer}-{name}"
        folders[name].mkdir()
        shutil.copyfile(deck, folders[name] / "deck.pptx")
        (folders[name] / "config.yaml").write_text(f"config:\n  scale_width: {width}\n")
    run(folders["floor"], ["cut", "deck.pptx", "-c", "config.yaml", "--keep-slides", "kept"], env)
    ready = [sys.executable, str(Path(__file__).with_name("ready_slides.py")), "kept"]
    times: dict[str, list[tuple[float, float]]] = {"to-img": [], "cut": [], "floor": []}
    for _ in range(repeats):  # A, B, F, A, B, F, ...
        times["to-img"].append(run(folders["to-img"], ["--deck", "deck.pptx", "to-img", "-c", "config.yaml"], env))
        times["cut"].append(run(folders["cut"], ["cut", "deck.pptx", "-c", "config.yaml"], env))
        times["floor"].append(run(folders["floor"], ["cut", "deck.pptx", "-c", "config.yaml"], env, ready))
    same = (outputs(folders["to-img"]) == outputs(folders["cut"]) == outputs(folders["floor"])
            and len(outputs(folders["cut"])) == 4)
    medians = {name: (statistics.median(t[0] for t in runs), statistics.median(t[1] for t in runs))
               for name, runs in times.items()}
    return medians["to-img"], medians["cut"], medians["floor"], same, times


def dry_run(deck: Path, scratch: Path) -> tuple[float, float, bool, int]:
    folder = scratch / "dry"
    folder.mkdir()
    shutil.copyfile(deck, folder / "deck.pptx")
    before = sorted(p.name for p in folder.iterdir())
    no_soffice = os.pathsep.join(d for d in os.environ.get("PATH", "").split(os.pathsep)
                                 if d and not (Path(d) / "soffice").exists())
    env = {**os.environ, "PATH": no_soffice}
    cpu, start = children_cpu(), time.perf_counter()
    proc = subprocess.run([ZANDREL, "cut", "deck.pptx", "--dry-run"], cwd=folder, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    seconds, cpu = time.perf_counter() - start, children_cpu() - cpu
    unchanged = sorted(p.name for p in folder.iterdir()) == before and proc.returncode == 0
    return seconds, cpu, unchanged, len(proc.stdout.splitlines())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", nargs="?", default=os.environ.get("ZANDREL_BENCH_DECKS"))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--width", type=int, default=4800)
    parser.add_argument("--renderers", default="builtin,libreoffice")
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-cut-") as tmp:
        scratch = Path(tmp)
        base = pick_deck(opts.source, 28, scratch)
        marked = with_markers(base, scratch / "marked.pptx")
        print(f"deck: {base.name}, {slide_count(base)} slides, markers on {marked}, {opts.width} px, "
              f"{opts.repeats} runs each, alternating")
        print("median seconds, wall clock and processor (the processes' own and their children's)")
        print(f"{'renderer':<12} {'to-img wall':>11} {'cut wall':>9} {'B/A':>5} {'floor':>6} {'F/A':>5}   "
              f"{'to-img cpu':>10} {'cut cpu':>8} {'B/A':>5}  same output  wall runs A | B | F")
        for renderer in opts.renderers.split(","):
            if renderer == "libreoffice" and shutil.which("soffice") is None:
                print(f"{renderer:<12} (soffice is not on the PATH)")
                continue
            a, b, f, same, times = compare(scratch / "marked.pptx", renderer, opts.width, opts.repeats, scratch)
            runs = " | ".join(" ".join(f"{t[0]:.1f}" for t in times[name]) for name in ("to-img", "cut", "floor"))
            cpu_ratio = f"{b[1] / a[1]:>5.2f}" if a[1] else "    -"
            print(f"{renderer:<12} {a[0]:>11.2f} {b[0]:>9.2f} {b[0] / a[0]:>5.2f} {f[0]:>6.2f} {f[0] / a[0]:>5.2f}   "
                  f"{a[1]:>10.2f} {b[1]:>8.2f} {cpu_ratio}  {'yes' if same else 'NO':<11}  {runs}")
        big = pick_deck(opts.source, 48, scratch)
        marked_big = scratch / "marked-48.pptx"
        with_markers(big, marked_big)
        seconds, cpu, unchanged, lines = dry_run(marked_big, scratch)
        print(f"dry run on {big.name} ({slide_count(big)} slides), no soffice on the PATH: {seconds:.2f} s "
              f"({cpu:.2f} s processor), "
              f"{lines} marker lines, {'nothing written' if unchanged else 'FOLDER CHANGED or failed'}")


if __name__ == "__main__":
    main()
