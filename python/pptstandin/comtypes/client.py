"""``comtypes.client`` off Windows: ``CreateObject`` for PowerPoint only."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from pptstandin.automation import Application

_POWERPOINT_PROGID = "powerpoint.application"


def CreateObject(progid: object, *args: Any, **kwargs: Any) -> Application:
    """Create the automation object named by ``progid``.

    Only "Powerpoint.Application" exists off Windows (compared without regard
    to case, as COM compares program identifiers). Any other name raises
    OSError, as COM does for an unknown class string. Further arguments are
    accepted for compatibility and ignored.
    """
    if not isinstance(progid, str) or progid.lower() != _POWERPOINT_PROGID:
        raise OSError(
            f"Invalid class string: {progid!r} "
            "(only Powerpoint.Application is available off Windows)"
        )
    # The stand-in (Pillow, python-pptx, lxml) loads when PowerPoint is asked for, not with comtypes.
    from pptstandin.automation import Application

    return Application()
