"""Texts for one console line."""
from __future__ import annotations


def one_line(text: object) -> str:
    """The first non-blank line of ``text``, its runs of white space folded to one space."""
    for line in str(text).splitlines():
        folded = " ".join(line.split())
        if folded:
            return folded
    return ""


def describe(exc: BaseException) -> str:
    """An exception on one line: the first line of its text, else its type's name."""
    return one_line(exc) or type(exc).__name__
