"""The built-in renderer's drawers, one module per kind of shape.

Each drawer registers itself with ``registry.drawer`` when its module is
imported; importing this package registers them all::

    @drawer("chart")
    def draw_chart(canvas, element, transform, scope): ...

``registry.draw_tree`` draws a shape tree with them.
"""

from pptstandin.builtin.drawers import charts, frames, shapes, tables
from pptstandin.builtin.drawers.registry import DRAWERS, draw_tree, kind_of

__all__ = ["DRAWERS", "charts", "draw_tree", "frames", "kind_of", "shapes", "tables"]
