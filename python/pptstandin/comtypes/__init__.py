"""The ``comtypes`` that zandrel sees on systems other than Windows.

Windows has COM and the real ``comtypes``; elsewhere this tiny package answers
the one automation call zandrel makes, ``comtypes.client.CreateObject(
"Powerpoint.Application")``, with the PowerPoint stand-in from ``pptstandin``.

It is installed inside ``pptstandin``, never as a top-level ``comtypes``, so it
cannot collide with the real distribution. Importing ``zandrel`` off Windows
puts an import hook in place (``zandrel._automation``) that serves this
package under the names ``comtypes`` and ``comtypes.client``.
"""

# Relative: served as ``comtypes``, this must reach ``comtypes.client``, not load the whole stand-in.
from . import client  # noqa: F401  (``comtypes.client`` is reachable after ``import comtypes``)
