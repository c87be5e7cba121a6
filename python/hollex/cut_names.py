"""The names of the cut images the tools write into an output folder.

A run numbers its cuts from 1 over the slides it cuts, and names cut
``number`` of slide ``slide`` ``img{number}_slide{slide}.gif``.
"""

from __future__ import annotations

#: The name of a cut image, to be filled in with its ``number`` and ``slide``.
CUT_IMAGE_NAME = "img{number}_slide{slide}.gif"

#: The shell pattern that every cut image's name matches.
CUT_IMAGE_PATTERN = CUT_IMAGE_NAME.format(number="*", slide="*")


def cut_image_name(number: int, slide: int) -> str:
    """The name of cut image ``number`` of slide ``slide``: ``img3_slide2.gif``."""
    return CUT_IMAGE_NAME.format(number=number, slide=slide)
