"""Which deck a `to-img` run converts, when the user named one or cannot be asked.

`zandrel --deck FILE to-img` (or ``ZANDREL_DECK=FILE``) takes that deck
without listing the folder or asking. Without it, several decks and no
terminal to ask on end the run in one line that lists them and names the
option, instead of a bare "nothing chosen"; a piped answer that is not one
of their numbers is named as such.
"""
from __future__ import annotations

import os

import click

DECK_ENV = "ZANDREL_DECK"
DECK_OPTION = "--deck"


class DeckNotChosen(click.ClickException):
    """No deck to convert: one ``Error:`` line, exit status 1."""


def named_deck(path: str, source: str) -> str:
    """``path`` when it names a file; otherwise :class:`DeckNotChosen`.

    ``source`` says where the name came from (the option or the variable).
    """
    if os.path.isdir(path):
        raise DeckNotChosen(f"the deck '{path}' named by {source} is a folder, not a presentation")
    if not os.path.isfile(path):
        raise DeckNotChosen(f"the deck '{path}' named by {source} does not exist")
    return path


def several_unanswered(names: list[str]) -> None:
    """Several decks were offered and no answer came from a terminal."""
    listed = ", ".join(names)
    raise DeckNotChosen(
        f"{len(names)} decks here ({listed}) and no terminal to choose on; "
        f"name one with {DECK_OPTION} FILE or {DECK_ENV}=FILE"
    )


def answer_refused(names: list[str], answer: str) -> None:
    """Several decks were offered, no terminal is there to ask again, and the
    last answer read was not the number of one of them."""
    listed = ", ".join(names)
    try:
        int(answer)
        what = "is out of range"
    except ValueError:
        what = "is not a number"
    raise DeckNotChosen(
        f"the answer '{answer}' {what}: {len(names)} decks here ({listed}), numbered 1 to {len(names)}; "
        f"answer with one of those numbers, or name one with {DECK_OPTION} FILE or {DECK_ENV}=FILE"
    )
