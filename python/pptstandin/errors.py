"""Errors raised by the PowerPoint stand-in."""


class DeckError(OSError):
    """A presentation cannot be opened or read."""


class RenderError(RuntimeError):
    """A slide could not be rendered."""
