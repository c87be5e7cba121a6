"""Shared utilities for the presentation tools: console logging and file I/O.

Import the submodules you need (``from hollex import app_logging, fileIO``);
importing the package itself loads nothing and configures nothing.
"""

__all__ = ["app_logging", "fileIO"]
