#!/usr/bin/env python3
"""Render decks with both stand-in renderers and compare them side by side.

    python scripts/compare_renderers.py DECK.pptx [--out DIR] [--width W]
    python scripts/compare_renderers.py FOLDER [--out DIR] [--width W]

For every slide it renders the built-in (Pillow) and the LibreOffice rendering
at W pixels wide and prints their difference: the mean absolute difference of
the two renderings reduced to a small greyscale copy (0 means identical, 255
means black against white). For one deck it prints one line per slide and the
deck's mean; for a folder, one line per deck. With --out it writes per slide
one PNG holding the two renderings next to each other (built-in on the left),
named DECK-slideN.png; it replaces only files of that name.

A slide the built-in renderer leaves blank while LibreOffice draws content is
marked "BLANK"; the exit status is 1 when any deck failed or had such a slide.
It needs Pillow and python-pptx: run by a Python without them, it runs itself
again with the checkout's venv (./.venv, or $ZANDREL_VENV; `bash scripts/env.sh`
builds it) and otherwise says what to run. The stand-in is taken from this
checkout.
"""

import argparse
import contextlib
import logging
import os
import sys
import tempfile
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(CHECKOUT / "python"))


def use_project_venv():
    """Run the script again with the checkout's venv when this Python lacks Pillow or python-pptx."""
    try:
        import PIL  # noqa: F401
        import pptx  # noqa: F401
    except ImportError as exc:
        missing = exc.name
    else:
        return
    venv = Path(os.environ.get("ZANDREL_VENV") or CHECKOUT / ".venv")
    python = venv / "bin" / "python"
    if python.is_file() and Path(sys.prefix).resolve() != venv.resolve():
        os.execv(str(python), [str(python), sys.argv[0], *sys.argv[1:]])
    print(
        f"error: this script needs {missing} (Pillow and python-pptx); build the project's venv with"
        " `bash scripts/env.sh`, then run it again (or with .venv/bin/python)",
        file=sys.stderr,
    )
    sys.exit(2)


use_project_venv()

from PIL import Image, ImageChops, ImageDraw, ImageStat  # noqa: E402
from pptx import Presentation  # noqa: E402

from pptstandin.builtin import BuiltinRenderer  # noqa: E402
from pptstandin.libreoffice import renderer as libreoffice  # noqa: E402
from pptstandin.settings import Settings  # noqa: E402

SMALL_WIDTH = 160
LABEL_HEIGHT = 18
GAP = 8
# A greyscale rendering whose pixels all lie within this of one value is blank.
BLANK_SPREAD = 8


def difference(a, b):
    """Mean absolute difference (0..255) of two images reduced to small greyscale copies."""
    height = max(1, round(SMALL_WIDTH * a.height / a.width))
    small = [im.convert("L").resize((SMALL_WIDTH, height), Image.Resampling.BOX) for im in (a, b)]
    return ImageStat.Stat(ImageChops.difference(*small)).mean[0]


@contextlib.contextmanager
def slide_pairs(prs, path, width):
    """Both renderings of every slide of the deck at ``path`` (parsed as ``prs``), W pixels wide:
    an iterator of (number, built-in, LibreOffice), both RGB; the renderers are closed on leaving."""
    size = (int(prs.slide_width), int(prs.slide_height))
    count = len(prs.slides)
    height = max(1, round(width * size[1] / size[0]))
    builtin = BuiltinRenderer(prs)
    office = libreoffice.LibreOfficeRenderer(path, count, size, timeout=Settings.read().soffice_timeout)
    try:
        yield (
            (number, builtin.render(number, width, height).convert("RGB"),
             office.render(number, width, height).convert("RGB"))
            for number in range(1, count + 1)
        )
    finally:
        builtin.close()
        office.close()


def checked_decks(parser, args):
    """The decks ``args.deck`` names (a folder's .pptx files, or one deck), after checking
    ``args.width``; a usage error otherwise."""
    if not 16 <= args.width <= 8000:
        parser.error("--width must be between 16 and 8000")
    if args.deck.is_dir():
        decks = sorted(p for p in args.deck.glob("*.pptx") if p.is_file())
        if not decks:
            parser.error(f"no .pptx files in {args.deck}")
        return decks
    if args.deck.is_file():
        return [args.deck]
    parser.error(f"no such file or folder: {args.deck}")


def soffice_missing():
    """Whether LibreOffice is missing (said on stderr): then there is nothing to compare with."""
    if libreoffice.find_soffice() is not None:
        return False
    print("error: LibreOffice (soffice) is not on the PATH; nothing to compare with", file=sys.stderr)
    return True


def run(main):
    """Exit with ``main()``'s status; 130 after Ctrl-C."""
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        sys.exit(130)


def is_blank(image):
    low, high = image.convert("L").getextrema()
    return high - low <= BLANK_SPREAD


def side_by_side(left, right):
    width = left.width + GAP + right.width
    sheet = Image.new("RGB", (width, left.height + LABEL_HEIGHT), (128, 128, 128))
    draw = ImageDraw.Draw(sheet)
    draw.text((4, 3), "built-in", fill=(255, 255, 255))
    draw.text((left.width + GAP + 4, 3), "LibreOffice", fill=(255, 255, 255))
    sheet.paste(left, (0, LABEL_HEIGHT))
    sheet.paste(right, (left.width + GAP, LABEL_HEIGHT))
    return sheet


def save_atomically(image, target):
    fd, temp = tempfile.mkstemp(prefix=".compare-", suffix=".png", dir=target.parent)
    os.close(fd)
    try:
        image.save(temp, format="PNG")
        os.replace(temp, target)
    except BaseException:
        Path(temp).unlink(missing_ok=True)
        raise


def compare_deck(path, width, out_dir, per_slide):
    """(mean difference, blank slide numbers) of one deck; raises on an unreadable deck."""
    try:
        prs = Presentation(str(path))
    except Exception as exc:  # python-pptx raises many kinds for a bad file
        raise ValueError(f"cannot read {path.name}: {exc}") from None
    figures, blanks = [], []
    with slide_pairs(prs, path, width) as pairs:
        for number, mine, theirs in pairs:
            figure = difference(mine, theirs)
            figures.append(figure)
            blank = is_blank(mine) and not is_blank(theirs)
            if blank:
                blanks.append(number)
            if per_slide:
                print(f"  slide {number:3d}  {figure:6.2f}{'  BLANK' if blank else ''}")
            if out_dir is not None:
                save_atomically(side_by_side(mine, theirs), out_dir / f"{path.stem}-slide{number}.png")
    mean = sum(figures) / len(figures) if figures else 0.0
    return mean, blanks


class _Notes(logging.Handler):
    """Keeps warning messages until they are taken."""

    def __init__(self):
        super().__init__(logging.WARNING)
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())

    def take(self):
        taken, self.messages = self.messages, []
        return taken


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Compare the built-in and the LibreOffice slide renderings of a deck or a folder of decks."
    )
    parser.add_argument("deck", type=Path, help="a .pptx file, or a folder of them")
    parser.add_argument("--out", type=Path, help="folder for the side-by-side PNGs (created if missing)")
    parser.add_argument("--width", type=int, default=640, help="rendering width in pixels (default 640)")
    args = parser.parse_args(argv)
    decks = checked_decks(parser, args)
    if soffice_missing():
        return 1
    if args.out is not None:
        try:
            args.out.mkdir(parents=True, exist_ok=True)
        except OSError as exc:
            print(f"error: cannot create {args.out}: {exc.strerror}", file=sys.stderr)
            return 1
    # The built-in renderer's warnings (what it left out) are printed under each deck's figure.
    notes = _Notes()
    logger = logging.getLogger("hollex.pptstandin.builtin")
    logger.addHandler(notes)
    logger.propagate = False
    single = len(decks) == 1
    print("difference: mean absolute difference of small greyscale copies (0 = identical, 255 = opposite)")
    failed = False
    figures = []
    for path in decks:
        if single:
            print(path.name)
        try:
            mean, blanks = compare_deck(path.resolve(), args.width, args.out, per_slide=single)
        except Exception as exc:  # one bad deck must not stop a folder run
            print(f"{path.name:40s}  error: {exc}")
            notes.take()
            failed = True
            continue
        figures.append(mean)
        note = f"  BLANK slides: {', '.join(map(str, blanks))}" if blanks else ""
        print(f"{'deck mean' if single else path.name:40s} {mean:6.2f}{note}")
        for message in notes.take():
            print(f"    built-in: {message}")
        failed = failed or bool(blanks)
    if len(figures) > 1:
        print(f"{'mean over ' + str(len(figures)) + ' decks':40s} {sum(figures) / len(figures):6.2f}")
    return 1 if failed else 0


if __name__ == "__main__":
    run(main)
