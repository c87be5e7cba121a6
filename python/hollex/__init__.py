"""Shared utilities for the presentation tools: console logging, file I/O, one-line texts.

Import the submodules you need (``from hollex import app_logging, fileIO``);
importing the package itself loads nothing and configures nothing.
"""

__all__ = ["app_logging", "cut_names", "fileIO", "text"]
