"""The test doubles shared by the tests, the benchmarks and scripts/refleak.py.

One of each kind: a recording stand-in for the module logger, a `fileIO` that
picks the presentation instead of asking, the crop box worked out in plain
Python, and a recording fake of LibreOffice's `soffice`, with the look into
/proc that finds the processes a run left behind; and the `zandrel` front end
run as users run it, in a real process. Only the standard library is
imported here, so that scripts running outside the test environment can use them.
"""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

# The `zandrel` console script installed beside this interpreter, or None: the
# front end as users run it.
ZANDREL_SCRIPT = shutil.which("zandrel", path=str(Path(sys.executable).parent))


def run_zandrel(cwd, *args, stdin=None, module=False, **env_changes):
    """`zandrel ARGS` (or `python -m zandrel ARGS`) in cwd, in a real process, with the
    built-in renderer unless env_changes say otherwise; no standard input unless given."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYCLI_DEBUG", "ZANDREL_DECK")}
    env.update({"ZANDREL_RENDERER": "builtin", "PYTHONIOENCODING": "utf-8", **env_changes})
    if module:
        command = [sys.executable, "-m", "zandrel", *args]
    else:
        if ZANDREL_SCRIPT is None:
            raise RuntimeError("the console script `zandrel` is not installed beside this interpreter")
        command = [ZANDREL_SCRIPT, *args]
    return subprocess.run(
        command,
        cwd=cwd,
        input=stdin,
        stdin=None if stdin is not None else subprocess.DEVNULL,
        capture_output=True,
        text=True,
        encoding="utf-8",
        env=env,
        timeout=120,
    )


def err_lines(proc):
    return proc.stderr.splitlines()


class RecordingLog:
    """Stands in for the module logger: keeps (level, text) in call order."""

    def __init__(self):
        self.records: list[tuple[str, str]] = []

    def _record(self, level):
        def method(text, *args, **kwargs):
            assert not args and not kwargs, "the module logs one text per call"
            self.records.append((level, text))

        return method

    def __getattr__(self, level):
        if level in ("info", "warning", "error", "debug"):
            return self._record(level)
        raise AttributeError(level)

    def texts(self, level=None):
        return [t for lv, t in self.records if level is None or lv == level]


class PickingFileIO:
    """The real `hollex.fileIO`, except that the presentation is `choice`
    (a list of (path, name) pairs, as `scan_and_select_files` returns)
    instead of asked for; the calls the run makes are recorded."""

    def __init__(self, real, choice):
        self._real = real
        self.choice = choice
        self.calls: list[tuple] = []

    def scan_and_select_files(self, *args, **kwargs):
        self.calls.append(("scan_and_select_files", args, kwargs))
        return self.choice

    def setup_output_dir(self, *args, **kwargs):
        self.calls.append(("setup_output_dir", args, kwargs))
        return self._real.setup_output_dir(*args, **kwargs)

    def save_local_file_content(self, *args, **kwargs):
        self.calls.append(("save_local_file_content", args, kwargs))
        return self._real.save_local_file_content(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._real, name)

    def names(self):
        return [c[0] for c in self.calls]


def crop_box(target, width, height, padding):
    """The pixel box that `crop_slide_targets` cuts for one target box
    (left, top, width and height as ratios of the slide, then the shape's
    index) from a slide image of `width` x `height`, in the interpreter's own
    arithmetic: products truncated toward zero, the right and bottom edges
    from the summed ratios, clamped to the image, swapped when reversed and
    clamped again; None for a box left with no area (not cut)."""
    left_r, top_r, width_r, height_r, _ = target
    x1 = max(0, int(left_r * width) - padding)
    y1 = max(0, int(top_r * height) - padding)
    x2 = min(width, int((left_r + width_r) * width) + padding)
    y2 = min(height, int((top_r + height_r) * height) + padding)
    if x1 > x2:
        x1, x2 = x2, x1
    if y1 > y2:
        y1, y2 = y2, y1
    x1, y1, x2, y2 = max(0, x1), max(0, y1), min(width, x2), min(height, y2)
    return (x1, y1, x2, y2) if x1 < x2 and y1 < y2 else None


_SAVED_BESIDE = re.compile(r"^(?P<head>.*[/\\])?\.(?P<name>[^/\\]+)\.[0-9a-f]{8}\.gif$")


def cut_name(saved: str) -> str:
    """The cut's own name for the fresh name beside it that its image is
    saved under before it is moved over that name (asserts it is one)."""
    found = _SAVED_BESIDE.match(str(saved))
    assert found, f"{saved!r} is not a fresh name beside a cut"
    return (found["head"] or "") + found["name"]


# A recording fake of LibreOffice's `soffice`, run by the interpreter running the
# tests. It appends one JSON line per call to the file FAKE_SOFFICE_RECORD names;
# FAKE_SOFFICE_MODE is "hang", "fail", "bad-alloc" (ends as LibreOffice does when an
# allocation fails), "crash" (aborts without a word) or the path of a PDF it hands back as the
# conversion (after FAKE_SOFFICE_DELAY seconds, if set; only the pages of a PageRange such as
# "2,4-6" in the export options, as LibreOffice does); FAKE_SOFFICE_VERSION=hang
# makes `soffice --version` hang.
FAKE_SOFFICE = textwrap.dedent(
    """\
    #!{python}
    import json, os, shutil, signal, subprocess, sys, time
    from pathlib import Path
    from urllib.parse import unquote, urlparse

    args = sys.argv[1:]
    record = open(os.environ["FAKE_SOFFICE_RECORD"], "a")
    if args == ["--version"]:
        record.write(json.dumps({{"version": True, "pid": os.getpid()}}) + "\\n")
        record.close()
        if os.environ.get("FAKE_SOFFICE_VERSION") == "hang":
            time.sleep(300)
        print("LibreOffice 9.8.7.6 40(Build:2)")
        sys.exit(0)
    url = next(a for a in args if a.startswith("-env:UserInstallation=")).split("=", 1)[1]
    xcu = Path(unquote(urlparse(url).path)) / "user" / "registrymodifications.xcu"
    scratch = Path(os.environ["TMPDIR"])
    (scratch / "lu12345abc.tmp").write_text("LibreOffice leaves these behind")
    entry = {{"args": args, "xcu": xcu.read_text() if xcu.exists() else None, "tmpdir": str(scratch),
             "pid": os.getpid()}}
    mode = os.environ["FAKE_SOFFICE_MODE"]
    if mode == "hang":
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(300)"])
        entry["child"] = child.pid
    record.write(json.dumps(entry) + "\\n")
    record.close()
    if mode == "hang":
        time.sleep(300)
    elif mode == "fail":
        print("Warning: failed to launch javaldx - java may not function correctly", file=sys.stderr)
        print("Error: source file could not be loaded", file=sys.stderr)
    elif mode in ("bad-alloc", "crash"):
        if mode == "bad-alloc":
            print("terminate called after throwing an instance of 'std::bad_alloc'", file=sys.stderr, flush=True)
        os.kill(os.getpid(), signal.SIGABRT)
    else:
        time.sleep(float(os.environ.get("FAKE_SOFFICE_DELAY", "0")))
        outdir = Path(args[args.index("--outdir") + 1])
        target = outdir / (Path(args[-1]).stem + ".pdf")
        options = json.loads(args[args.index("--convert-to") + 1].split(":", 2)[2])
        if "PageRange" in options:
            import pypdfium2 as pdfium
            pages = []
            for part in options["PageRange"]["value"].split(","):
                first, _, last = part.partition("-")
                pages += range(int(first) - 1, int(last or first))
            chosen = pdfium.PdfDocument.new()
            chosen.import_pages(pdfium.PdfDocument(mode), pages)
            chosen.save(str(target))
        else:
            shutil.copyfile(mode, target)
    """
)


def install_fake_soffice(bin_dir) -> Path:
    """Write the fake as an executable `soffice` in ``bin_dir``; returns its path."""
    script = Path(bin_dir) / "soffice"
    script.write_text(FAKE_SOFFICE.format(python=sys.executable))
    script.chmod(0o755)
    return script


def alive(pid) -> bool:
    """Whether process ``pid`` is there and not a zombie (Linux /proc)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_bytes()
    except OSError:
        return False
    return stat[stat.rfind(b")") + 2 :][:1] != b"Z"


def processes_mentioning(marker) -> list[int]:
    """Live (not zombie) processes whose command line contains ``marker``
    (a private folder's path, say)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cmdline = Path(f"/proc/{entry}/cmdline").read_bytes().replace(b"\0", b" ")
        except OSError:
            continue
        if marker.encode() in cmdline and alive(entry):
            found.append(int(entry))
    return found
