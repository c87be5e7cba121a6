"""A recording fake of LibreOffice's ``soffice`` for the stand-in's tests, and the PDFs it hands out.

The fake appends one JSON line per call to the file named by
``FAKE_SOFFICE_RECORD``. ``soffice --version`` answers "9.8.7.6" (or hangs
when ``FAKE_SOFFICE_VERSION`` is "hang"); a conversion does what
``FAKE_SOFFICE_MODE`` says: "hang", "fail", or the path of a PDF to hand out
as the converted deck.
"""

import sys
import textwrap

from PIL import Image

FAKE_SOFFICE = textwrap.dedent(
    """\
    #!{python}
    import json, os, shutil, subprocess, sys, time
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
    else:
        outdir = Path(args[args.index("--outdir") + 1])
        shutil.copyfile(mode, outdir / (Path(args[-1]).stem + ".pdf"))
    """
)


def install_fake_soffice(bin_dir):
    """Write the fake as an executable ``soffice`` in ``bin_dir``; returns its path."""
    script = bin_dir / "soffice"
    script.write_text(FAKE_SOFFICE.format(python=sys.executable))
    script.chmod(0o755)
    return script


def pdf_pages(path, colours, size_pt=(720, 540)):
    """A PDF with one page of ``size_pt`` per colour (Pillow at 72 dpi: one pixel per point)."""
    pages = [Image.new("RGB", size_pt, rgb) for rgb in colours]
    pages[0].save(path, "PDF", save_all=True, append_images=pages[1:], resolution=72)
    return path
