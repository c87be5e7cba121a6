"""zandrel: presentation tools for the command line.

The `to-img` command lives in the compiled module `zandrel.to_img`; the
command line itself is `zandrel.cli`. Importing this package loads neither.

Off Windows, importing it also lets `import comtypes` reach PowerPoint's
automation stand-in (see `zandrel._automation`).
"""
import sys as _sys

if _sys.platform != "win32":
    from zandrel import _automation

    _automation.install()
    del _automation
del _sys
