"""zandrel: presentation tools for the command line.

The `to-img` command lives in the compiled module `zandrel.to_img`; the
command line itself is `zandrel.cli`. Importing this package loads neither.

Off Windows, importing it also lets `import comtypes` reach PowerPoint's
automation stand-in (see `zandrel._automation`).
"""
from zandrel import _automation

_automation.install()  # does nothing on Windows
del _automation
