"""Off Windows, ``import comtypes`` reaches PowerPoint's automation stand-in.

The compiled module does ``import comtypes`` and calls
``comtypes.client.CreateObject("Powerpoint.Application")``, as it must on
Windows. Elsewhere there is no COM: the stand-in package ``pptstandin.comtypes``
answers that call. It is installed under ``pptstandin`` (no file of ours sits
where the real ``comtypes`` distribution puts its own), and the finder below,
placed on ``sys.meta_path`` just before the standard path finder, serves it
under the names ``comtypes`` and ``comtypes.client``. It comes before the path
finder because the real ``comtypes`` installs on Linux too, but fails there as
soon as it is imported ("COM technology not available"); finders the caller
put earlier keep their place, so a caller can still serve, record or refuse
``comtypes`` itself.

Modules already in ``sys.modules`` still win (the import system looks there
before asking any finder), so a test can put fakes in place. Nothing here is
used on Windows. Only ``os`` and ``sys`` (loaded with the interpreter) are
imported up front, to keep ``import zandrel`` cheap; the stand-in's location is
looked up on the first ``import comtypes``.
"""
import os
import sys

SERVED = ("comtypes", "comtypes.client")


class StandinComtypesFinder:
    """A meta-path finder serving ``pptstandin/comtypes`` as ``comtypes``."""

    def __init__(self) -> None:
        self._folder: str | None = None

    def _standin_folder(self) -> str | None:
        """The stand-in's ``comtypes`` folder, or None where it is not installed."""
        if self._folder is None:
            # Finds the package without importing it, through whichever finder
            # holds it (an editable install has its own).
            from importlib.util import find_spec

            spec = find_spec("pptstandin")
            if spec is None or not spec.submodule_search_locations:
                return None
            folder = os.path.join(list(spec.submodule_search_locations)[0], "comtypes")
            if not os.path.isfile(os.path.join(folder, "__init__.py")):
                return None
            self._folder = folder
        return self._folder

    def find_spec(self, fullname, path=None, target=None):
        if fullname not in SERVED:
            return None
        folder = self._standin_folder()
        if folder is None:
            return None
        from importlib.util import spec_from_file_location

        if fullname == "comtypes":
            return spec_from_file_location(
                fullname, os.path.join(folder, "__init__.py"), submodule_search_locations=[folder]
            )
        return spec_from_file_location(fullname, os.path.join(folder, "client.py"))

    def invalidate_caches(self) -> None:
        self._folder = None


def _is_path_finder(finder: object) -> bool:
    """Whether ``finder`` is the standard path finder (importlib.machinery.PathFinder,
    recognised without importing importlib.machinery)."""
    return (
        getattr(finder, "__name__", None) == "PathFinder"
        and getattr(finder, "__module__", None) == "_frozen_importlib_external"
    )


def install() -> None:
    """Put the finder on ``sys.meta_path`` just before the standard path
    finder (last when there is none), once; nothing on Windows."""
    if sys.platform == "win32":
        return
    # By name as well: a re-imported copy of this module makes a new class.
    if any(type(f).__name__ == StandinComtypesFinder.__name__ for f in sys.meta_path):
        return
    position = next((i for i, finder in enumerate(sys.meta_path) if _is_path_finder(finder)), len(sys.meta_path))
    sys.meta_path.insert(position, StandinComtypesFinder())
