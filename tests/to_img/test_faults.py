"""The `zandrel to-img` command under faults, hostile files and interruptions,
run as a user runs it: `python -m zandrel` in a real subprocess.

Every case checks the exit status and the last line, that the user's files
(and the targets of links planted among them) are unchanged, and that nothing
is left behind: no temporary slide image in the folder, nothing in the run's
own temporary folder, no LibreOffice process. Cases that would exhaust memory
without their guard run under an address-space limit, so a regression fails
the test instead of the machine.
"""
from __future__ import annotations

import hashlib
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest
from PIL import Image
from pptx import Presentation
from pptx.util import Emu

from tests.helpers.doubles import processes_mentioning

pytestmark = pytest.mark.skipif(os.name == "nt", reason="signals, FIFOs and resource limits of POSIX")

NEEDS_SOFFICE = pytest.mark.skipif(shutil.which("soffice") is None, reason="needs LibreOffice (soffice) on PATH")
KEYWORD = "crop_region"
MEMORY_LIMIT = 1 << 30  # address space of a run in the memory cases
# AddressSanitizer reserves terabytes of address space for its shadow memory:
# a run under it cannot live with a limit on the address space.
NO_MEMORY_LIMIT = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""), reason="an address-space limit cannot hold under AddressSanitizer"
)
NOTHING_CHOSEN = "❌ Error: 未選取任何有效簡報檔案，結束執行。"
LOCKED = re.compile(r"^Error: another zandrel run is in progress in '.+'; wait for it to finish")


# --------------------------------------------------------------------------
# Running the command and looking at what it left
# --------------------------------------------------------------------------

def _limits(address_space=None, file_size=None):
    def apply():
        import resource

        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))

    return apply if address_space or file_size else None


def start(cwd, args, private_tmp, renderer="builtin", stdin=subprocess.DEVNULL, **limits):
    """Start `python -m zandrel ARGS` in cwd, its output going to files in private_tmp's parent."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYCLI_DEBUG", "ZANDREL_SOFFICE_TIMEOUT")}
    env.update(ZANDREL_RENDERER=renderer, PYTHONIOENCODING="utf-8", TMPDIR=str(private_tmp))
    logs = private_tmp.parent
    out = open(logs / "stdout.txt", "w+b")
    err = open(logs / "stderr.txt", "w+b")
    proc = subprocess.Popen(
        [sys.executable, "-m", "zandrel", *args],
        cwd=cwd, env=env, stdin=stdin, stdout=out, stderr=err, preexec_fn=_limits(**limits),
    )
    proc.logs = (out, err)
    return proc


def finish(proc, timeout=120):
    try:
        code = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        pytest.fail(f"the run did not end within {timeout} s")
    texts = []
    for stream in proc.logs:
        stream.seek(0)
        texts.append(stream.read().decode("utf-8", "replace"))
        stream.close()
    return code, texts[0], texts[1]


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def snapshot(paths):
    """What each path is: a link's own target and its target's bytes, or a file's bytes."""
    state = {}
    for path in paths:
        path = Path(path)
        link = os.readlink(path) if path.is_symlink() else None
        data = hashlib.sha256(path.read_bytes()).hexdigest() if path.exists() else None
        state[str(path)] = (link, data)
    return state


def assert_nothing_left(folder, private_tmp, users=()):
    """No temporary slide image but the user's own, no temporary file, no LibreOffice."""
    users = {Path(p) for p in users}
    leftovers = [p.name for p in Path(folder).iterdir() if "temp_full_slide_" in p.name.casefold() and p not in users]
    assert leftovers == [], "temporary slide images left behind"
    assert list(Path(private_tmp).iterdir()) == [], "the run's temporary files were left behind"
    assert processes_mentioning(str(private_tmp)) == [], "a LibreOffice process outlived the run"


# --------------------------------------------------------------------------
# Decks and hostile files
# --------------------------------------------------------------------------

def make_deck(path, slides=3, marks=2, noisy_slide=None):
    """A real deck: each slide holds `marks` keyword text boxes; `noisy_slide`
    also gets a full-slide picture of noise (a large slide image)."""
    prs = Presentation()
    blank = prs.slide_layouts[6]
    for number in range(1, slides + 1):
        slide = prs.slides.add_slide(blank)
        for j in range(marks):
            box = slide.shapes.add_textbox(Emu(400000 + j * 2900000), Emu(1200000), Emu(2400000), Emu(1400000))
            box.text_frame.text = f"{KEYWORD} {number}.{j}"
        if number == noisy_slide:
            noise = Image.frombytes("RGB", (320, 240), random.Random(7).randbytes(320 * 240 * 3))
            picture = path.parent / "noise.png"
            noise.save(picture)
            slide.shapes.add_picture(str(picture), 0, 0, prs.slide_width, prs.slide_height)
            picture.unlink()
    prs.save(path)
    return path


def write_zip(path, entries):
    """A zip archive from (name, deflated bytes, size, crc) entries, written by
    hand so that a huge entry costs only its compressed bytes to make."""
    local, central = bytearray(), bytearray()
    for name, data, size, crc in entries:
        name_bytes = name.encode()
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size, len(name_bytes), 0)
        local += name_bytes + data
        central += struct.pack(
            "<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data), size,
            len(name_bytes), 0, 0, 0, 0, 0, offset,
        ) + name_bytes
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    Path(path).write_bytes(bytes(local + central + end))


def deflated_zeros(size, chunk=1 << 20):
    """(raw deflate stream, crc) of `size` zero bytes, made from one compressed chunk."""
    block = bytes(chunk)
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = compressor.compress(block) + compressor.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(size // chunk):
        crc = zlib.crc32(block, crc)
    final = zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH)
    return piece * (size // chunk) + final, crc


def make_inflating_deck(path, work, declared=None):
    """A real deck whose thumbnail inflates to 1 GiB from about 1 MiB; with
    ``declared``, its directory says it inflates to that many bytes (and gives
    those bytes' CRC, so a reader stopping there finds nothing wrong)."""
    import zipfile

    base = make_deck(work / "base.pptx", slides=1)
    entries = []
    with zipfile.ZipFile(base) as source:
        for info in source.infolist():
            if info.filename == "docProps/thumbnail.jpeg":
                data, crc = deflated_zeros(1 << 30)
                if declared is not None:
                    entries.append((info.filename, data, declared, zlib.crc32(bytes(declared))))
                    continue
                entries.append((info.filename, data, 1 << 30, crc))
            else:
                raw = source.read(info.filename)
                packer = zlib.compressobj(6, zlib.DEFLATED, -15)
                entries.append((info.filename, packer.compress(raw) + packer.flush(), len(raw), zlib.crc32(raw)))
    base.unlink()
    write_zip(path, entries)
    return path


BILLION_LAUGHS = "a: &a [x, x, x, x, x, x, x, x, x, x]\n" + "".join(
    f"{b}: &{b} [{', '.join(['*' + a] * 10)}]\n" for a, b in zip("abcdefgh", "bcdefghi")
) + "config:\n  target_slides: *i\n"


# --------------------------------------------------------------------------
# The matrix
# --------------------------------------------------------------------------

@dataclass
class Case:
    id: str
    args: list[str]
    code: int
    last: str  # a regular expression the last line of standard error must match
    setup: Callable[[Path, Path], list] = lambda folder, outside: []  # returns paths to keep unchanged
    memory: bool = False
    file_size: int | None = None
    also_in_stderr: str = ""
    renderers: tuple[str, ...] = ("builtin",)


def _config(folder, text="config:\n  scale_width: 800\n"):
    (folder / "config.yaml").write_text(text, encoding="utf-8")
    return []


def _fifo(folder, outside):
    os.mkfifo(folder / "config.yaml")
    return []


def _large_config(folder, outside):
    (folder / "config.yaml").write_text("config:\n  padding: 0\n" + "# filler line\n" * 300_000, encoding="utf-8")
    return [folder / "config.yaml"]


def _user_temp_image(folder, outside):
    _config(folder)
    mine = folder / "temp_full_slide_2.png"
    Image.new("RGB", (8, 8), (1, 2, 3)).save(mine)
    return [mine]


def _planted_temp_link(folder, outside):
    _config(folder)
    target = outside / "precious.txt"
    target.write_text("not an image", encoding="utf-8")
    (folder / "temp_full_slide_1.png").symlink_to(target)
    return [target, folder / "temp_full_slide_1.png"]


def _planted_output_link(folder, outside):
    _config(folder, "config:\n  scale_width: 800\n  output_dir: out\n")
    (folder / "out").mkdir()
    target = outside / "precious.txt"
    target.write_text("not an image", encoding="utf-8")
    (folder / "out" / "img2_slide1.gif").symlink_to(target)
    return [target, folder / "out" / "img2_slide1.gif"]


def _inflating_deck(folder, outside):
    (folder / "deck.pptx").unlink()
    make_inflating_deck(folder / "bomb.pptx", outside)
    return [folder / "bomb.pptx"]


def _lying_deck(folder, outside):
    (folder / "deck.pptx").unlink()
    make_inflating_deck(folder / "liar.pptx", outside, declared=4096)
    return [folder / "liar.pptx"]


def _planted_output_hard_link(folder, outside):
    _config(folder, "config:\n  scale_width: 800\n  output_dir: out\n")
    (folder / "out").mkdir()
    target = outside / "precious.gif"
    target.write_bytes(b"GIF89a not really")
    os.link(target, folder / "out" / "img1_slide2.gif")
    return [target, folder / "out" / "img1_slide2.gif"]


def _noisy_third_slide(folder, outside):
    (folder / "deck.pptx").unlink()
    make_deck(folder / "deck.pptx", slides=4, noisy_slide=3)
    _config(folder, "config:\n  scale_width: 1600\n")
    return [folder / "deck.pptx"]


CASES = [
    Case("config-dev-zero", ["to-img", "-c", "/dev/zero"], 1,
         r"^Error: cannot read config '/dev/zero': not a regular file$", memory=True),
    Case("config-fifo", ["to-img", "-c", "config.yaml"], 1,
         r"^Error: cannot read config 'config.yaml': not a regular file$", setup=_fifo),
    Case("config-too-large", ["to-img", "-c", "config.yaml"], 1,
         r"^Error: cannot read config 'config.yaml': 4\.\d MiB is too large for a configuration", setup=_large_config),
    Case("config-billion-laughs", ["to-img", "-c", "config.yaml"], 1,
         r"^Error: config 'config.yaml' uses aliases that expand to more than 1,000 extra values$",
         setup=lambda f, o: _config(f, BILLION_LAUGHS), memory=True),
    Case("config-alias-into-itself", ["to-img", "-c", "config.yaml"], 1,
         r"^Error: config 'config.yaml' uses an alias inside the value it names",
         setup=lambda f, o: _config(f, "config:\n  target_slides: &s [1, *s]\n")),
    Case("deck-inflates-to-1-GiB", ["to-img"], 1, "^" + re.escape(NOTHING_CHOSEN) + "$",
         setup=_inflating_deck, memory=True, also_in_stderr="⚠️ 略過簡報檔案 bomb.pptx：其中 docProps/thumbnail.jpeg"),
    Case("user-temp-image", ["to-img", "-c", "config.yaml"], 1,
         r"^Error: 'temp_full_slide_2.png' is already there: .* move or rename it first$", setup=_user_temp_image),
    Case("planted-temp-link", ["to-img", "-c", "config.yaml"], 1,
         r"^Error: 'temp_full_slide_1.png' is a symbolic link: ", setup=_planted_temp_link),
    Case("planted-output-link", ["to-img", "-c", "config.yaml"], 1,
         r"^❌ Error: 運行發生全域錯誤: output image 'out/img2_slide1.gif' is a symbolic link; remove it",
         setup=_planted_output_link),
    Case("deck-lies-about-its-size", ["to-img"], 1, "^" + re.escape(NOTHING_CHOSEN) + "$",
         setup=_lying_deck, memory=True,
         also_in_stderr="⚠️ 略過簡報檔案 liar.pptx：其中 docProps/thumbnail.jpeg 宣稱解壓縮為 4.0 KiB，"
                        "實際解壓縮後超過此大小"),
    Case("planted-output-hard-link", ["to-img", "-c", "config.yaml"], 1,
         r"^❌ Error: 運行發生全域錯誤: output image 'out/img1_slide2.gif' is a hard link \(the file has another "
         r"name too\); remove it", setup=_planted_output_hard_link),
    Case("disk-full-midway", ["to-img", "-c", "config.yaml"], 1,
         r"^❌ Error: 運行發生全域錯誤: (\[Errno \d+\] )?"
         r"Cannot write slide image '.*temp_full_slide_3.png': File too large$",
         setup=_noisy_third_slide, file_size=1 << 20, also_in_stderr="已將第 2 頁簡報匯出"),
    Case("disk-full-at-libreoffice-copy", ["to-img", "-c", "config.yaml"], 1,
         r"^❌ Error: 運行發生全域錯誤: Cannot copy presentation '.*deck.pptx': File too large$",
         setup=lambda f, o: _config(f), file_size=16 << 10, renderers=("libreoffice",)),
    Case("missing-C-folder", ["-C", "no-such-folder", "to-img"], 2,
         r"^Error: Invalid value for '-C': Directory 'no-such-folder' does not exist\.$"),
]


@pytest.fixture
def place(tmp_path):
    """A deck's folder, a folder outside it, and the run's private temporary folder."""
    folder, outside, private = tmp_path / "work", tmp_path / "outside", tmp_path / "tmp"
    for p in (folder, outside, private):
        p.mkdir()
    make_deck(folder / "deck.pptx")
    return folder, outside, private


@pytest.mark.parametrize(
    "case, renderer",
    [pytest.param(case, renderer, marks=[m for m, needed in ((NEEDS_SOFFICE, renderer == "libreoffice"),
                                                             (NO_MEMORY_LIMIT, case.memory)) if needed])
     for case in CASES for renderer in case.renderers],
    ids=lambda v: getattr(v, "id", v),
)
def test_fault(case, renderer, place):
    folder, outside, private = place
    given = (folder / "deck.pptx", folder / "config.yaml")
    keep = list(case.setup(folder, outside)) + [p for p in given if p.exists() and p.is_file()]
    before = snapshot(keep)
    started = time.monotonic()

    proc = start(folder, case.args, private, renderer=renderer,
                 address_space=MEMORY_LIMIT if case.memory else None, file_size=case.file_size)
    code, out, err = finish(proc, timeout=60)

    assert code == case.code, err
    assert re.search(case.last, last_line(err)), err
    assert "Traceback" not in err
    assert case.also_in_stderr in err
    assert snapshot(keep) == before
    assert_nothing_left(folder, private, users=keep)
    if case.memory:
        assert time.monotonic() - started < 30


# --------------------------------------------------------------------------
# Signals at points a real run reaches deterministically
# --------------------------------------------------------------------------

def _wait_for(condition, proc, timeout=90, what="the point to signal"):
    deadline = time.monotonic() + timeout
    while not condition():
        if proc.poll() is not None:
            pytest.fail(f"the run ended ({proc.returncode}) before {what}")
        if time.monotonic() > deadline:
            proc.kill()
            pytest.fail(f"the run did not reach {what} within {timeout} s")
        time.sleep(0.01)


WHEN = {
    # the first slide image is written: the export is under way
    "export": lambda folder, private: (folder / "temp_full_slide_1.png").exists(),
    # the first cut image is written: slides are being cropped
    "crop": lambda folder, private: (folder / "img" / "img1_slide1.gif").exists(),
    # LibreOffice is converting the deck
    "soffice": lambda folder, private: bool(processes_mentioning(str(private))),
}

EXPECTED = {
    signal.SIGINT: (1, "Aborted!"),
    signal.SIGTERM: (143, "Aborted! (SIGTERM)"),
    signal.SIGHUP: (129, "Aborted! (SIGHUP)"),
}


@pytest.mark.parametrize(
    "renderer, when, signum",
    [
        ("builtin", "export", signal.SIGINT),
        ("builtin", "export", signal.SIGTERM),
        ("builtin", "crop", signal.SIGINT),
        ("builtin", "crop", signal.SIGTERM),
        ("builtin", "crop", signal.SIGHUP),
        *[pytest.param("libreoffice", when, signum, marks=NEEDS_SOFFICE)
          for when, signum in [("soffice", signal.SIGTERM), ("soffice", signal.SIGHUP), ("export", signal.SIGINT)]],
    ],
    ids=lambda v: getattr(v, "name", v),
)
def test_signal_during_a_run(renderer, when, signum, place):
    folder, outside, private = place
    (folder / "deck.pptx").unlink()
    make_deck(folder / "deck.pptx", slides=10, marks=3)
    _config(folder, "config:\n  scale_width: 1400\n")
    keep = [folder / "deck.pptx", folder / "config.yaml"]
    before = snapshot(keep)

    proc = start(folder, ["to-img", "-c", "config.yaml"], private, renderer=renderer)
    _wait_for(lambda: WHEN[when](folder, private), proc)
    proc.send_signal(signum)
    code, out, err = finish(proc)

    assert (code, last_line(err)) == EXPECTED[signum], err
    assert "Traceback" not in err
    assert snapshot(keep) == before
    assert_nothing_left(folder, private)
    assert not (folder / "img_previous.md").exists()


# --------------------------------------------------------------------------
# One run per folder
# --------------------------------------------------------------------------

def test_second_run_in_the_same_folder_refuses_until_the_first_ends(place, tmp_path):
    folder, outside, private = place
    make_deck(folder / "other.pptx")  # two decks: the first run waits at the choice
    _config(folder)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    second_tmp = elsewhere / "tmp"
    second_tmp.mkdir()

    first = start(folder, ["to-img", "-c", "config.yaml"], private, stdin=subprocess.PIPE)
    out_file = first.logs[0]
    _wait_for(lambda: "請輸入編號" in Path(out_file.name).read_text(encoding="utf-8"), first,
              what="the question which deck to use")

    second = start(elsewhere, ["-C", str(folder), "to-img", "-c", "config.yaml"], second_tmp)
    code, _, err = finish(second, timeout=30)
    assert code == 1 and LOCKED.match(last_line(err)), err
    assert err.count("\n") == 1  # refused at once: nothing else was done or said
    assert not (folder / "img").exists()

    first.stdin.write(b"1\n")
    first.stdin.close()
    code, out, err = finish(first)
    assert code == 0, err
    # (the answer came from a pipe, so the prompt's line was not ended)
    assert last_line(out).endswith("✅ Done: ToImg executed successfully. Processed 6 target images.")
    assert_nothing_left(folder, private)

    # The lock went with the process, and nothing was left to mark it.
    left = sorted(p.name for p in folder.iterdir())
    assert left == ["config.yaml", "deck.pptx", "img", "img_previous.md", "other.pptx"]


def test_lock_goes_with_a_killed_run(place):
    folder, outside, private = place
    make_deck(folder / "other.pptx")
    _config(folder)
    first = start(folder, ["to-img", "-c", "config.yaml"], private, stdin=subprocess.PIPE)
    _wait_for(lambda: "請輸入編號" in Path(first.logs[0].name).read_text(encoding="utf-8"), first,
              what="the question which deck to use")
    first.kill()
    finish(first)

    again = start(folder, ["to-img", "-c", "config.yaml"], private, stdin=subprocess.PIPE)
    again.stdin.write(b"2\n")
    again.stdin.close()
    code, out, err = finish(again)
    assert code == 0, err
    assert last_line(out).endswith("✅ Done: ToImg executed successfully. Processed 6 target images.")


def test_hangup_ignored_by_nohup_stays_ignored(place):
    """A run started under `nohup` (SIGHUP ignored) keeps running when its terminal goes."""
    folder, outside, private = place
    _config(folder)
    env = {k: v for k, v in os.environ.items() if k != "PYCLI_DEBUG"}
    env.update(ZANDREL_RENDERER="builtin", PYTHONIOENCODING="utf-8", TMPDIR=str(private))
    proc = subprocess.Popen(
        [sys.executable, "-m", "zandrel", "to-img", "-c", "config.yaml"],
        cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN),
    )
    _wait_for(lambda: WHEN["export"](folder, private), proc)
    proc.send_signal(signal.SIGHUP)
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0, err
    assert last_line(out.decode()) == "✅ Done: ToImg executed successfully. Processed 6 target images."
    assert_nothing_left(folder, private)


# --------------------------------------------------------------------------
# LibreOffice's leftovers, home and memory
# --------------------------------------------------------------------------

@pytest.fixture
def fake_hanging_soffice(soffice_record, monkeypatch):
    """A recording fake `soffice` first on PATH that hangs (with a child of its own) when converting."""
    monkeypatch.setenv("FAKE_SOFFICE_MODE", "hang")
    return soffice_record


def test_the_next_run_removes_what_a_killed_run_left(place, fake_hanging_soffice):
    import json

    folder, outside, private = place
    _config(folder)
    first = start(folder, ["to-img", "-c", "config.yaml"], private, renderer="libreoffice")
    record = fake_hanging_soffice
    _wait_for(lambda: record.exists() and '"child"' in record.read_text(), first, what="the conversion")
    first.kill()
    finish(first)

    (left,) = list(private.iterdir())
    assert left.name.startswith(f"zandrel-lo-{first.pid}-")
    assert stat_mode(left) == 0o700  # a copy of the user's deck: the user's eyes only
    assert (left / "deck.pptx").is_file()
    entry = [json.loads(line) for line in record.read_text().splitlines() if "child" in line][-1]
    stranded = [entry["pid"], entry["child"]]
    assert all(alive(pid) for pid in stranded)

    started = time.monotonic()
    again = start(folder, ["to-img", "-c", "config.yaml"], private, renderer="builtin")
    code, out, err = finish(again)
    assert code == 0, err
    assert time.monotonic() - started < 30
    assert list(private.iterdir()) == []
    deadline = time.monotonic() + 5
    while any(alive(pid) for pid in stranded) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(alive(pid) for pid in stranded)


def stat_mode(path):
    return os.stat(path).st_mode & 0o777


def alive(pid):
    from tests.helpers.doubles import alive as is_alive

    return is_alive(pid)


@NEEDS_SOFFICE
def test_a_missing_home_is_not_created(place, monkeypatch):
    folder, outside, private = place
    _config(folder)
    home = outside / "no-such-home"
    monkeypatch.setenv("HOME", str(home))
    code, out, err = finish(start(folder, ["to-img", "-c", "config.yaml"], private, renderer="libreoffice"))
    assert code == 0, err
    assert not home.exists()
    assert_nothing_left(folder, private)


def chart_deck(path, points):
    """A deck whose one slide holds a scatter chart of `points` points."""
    from lxml import etree
    from pptx.chart.data import XyChartData
    from pptx.enum.chart import XL_CHART_TYPE

    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    data = XyChartData()
    series = data.add_series("s")
    series.add_data_point(1, 2)
    frame = slide.shapes.add_chart(XL_CHART_TYPE.XY_SCATTER, 0, 0, prs.slide_width, prs.slide_height, data)
    c = "http://schemas.openxmlformats.org/drawingml/2006/chart"
    for tag in ("xVal", "yVal"):
        cache = frame.chart.part._element.find(f".//{{{c}}}{tag}//{{{c}}}numCache")
        for point in cache.findall(f"{{{c}}}pt"):
            cache.remove(point)
        cache.find(f"{{{c}}}ptCount").set("val", str(points))
        for i in range(points):
            point = etree.SubElement(cache, f"{{{c}}}pt", idx=str(i))
            etree.SubElement(point, f"{{{c}}}v").text = str(i if tag == "xVal" else (i * 7919) % 1000)
    box = slide.shapes.add_textbox(0, 0, prs.slide_width // 4, prs.slide_height // 8)
    box.text_frame.text = KEYWORD
    prs.save(path)
    return path


@NEEDS_SOFFICE
@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="soffice with AddressSanitizer preloaded cannot start under an address-space bound",
)
def test_libreoffice_stops_at_its_memory_bound(place, monkeypatch):
    folder, outside, private = place
    (folder / "deck.pptx").unlink()
    chart_deck(folder / "deck.pptx", 300_000)  # LibreOffice needs about 4 GiB for it
    _config(folder)
    monkeypatch.setenv("ZANDREL_SOFFICE_MEMORY", "1024")
    started = time.monotonic()
    code, out, err = finish(start(folder, ["to-img", "-c", "config.yaml"], private, renderer="libreoffice"))
    assert code == 1, err
    assert last_line(err).endswith(
        "LibreOffice ran out of its memory bound of 1024 MiB converting 'deck.pptx' "
        "(set ZANDREL_SOFFICE_MEMORY to allow more, in MiB, or to 'unlimited')"
    ), err
    assert "Traceback" not in err
    assert time.monotonic() - started < 60
    assert_nothing_left(folder, private)
