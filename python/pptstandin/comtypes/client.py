"""``comtypes.client`` off Windows: ``CreateObject`` for PowerPoint only."""

_POWERPOINT_PROGID = "powerpoint.application"


def CreateObject(progid, *args, **kwargs):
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
