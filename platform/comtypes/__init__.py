"""Stand-in for the ``comtypes`` package on systems other than Windows.

Windows has COM and the real ``comtypes``; elsewhere this tiny package answers
the one automation call zandrel makes, ``comtypes.client.CreateObject(
"Powerpoint.Application")``, with the PowerPoint stand-in from ``pptstandin``.
It is installed only off Windows.
"""

from . import client  # noqa: F401  (``comtypes.client`` is reachable after ``import comtypes``)
