"""The built-in renderer's drawing-ahead helper:
``python -m pptstandin.builtin.helper DECK_COPY DECK_FOLDER TIME_LIMIT LINKS_POLICY``."""

import sys

from pptstandin.ahead import run_helper
from pptstandin.builtin.ahead import HelperPages

if __name__ == "__main__":
    run_helper(lambda: HelperPages(*sys.argv[1:5]))
