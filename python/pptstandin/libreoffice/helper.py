"""LibreOffice's drawing-ahead helper: ``python -m pptstandin.libreoffice.helper PDF``."""

import sys

from pptstandin.ahead import run_helper
from pptstandin.libreoffice.raster import PdfPages

if __name__ == "__main__":
    run_helper(lambda: PdfPages(sys.argv[1]))
