"""How a call ended, in a form two runs can be compared by: the compiled module's and
its plain-Python equivalent's (tests/helpers/python_equivalent.py)."""
from __future__ import annotations


class Boom(Exception):
    """The failure a fake raises inside the code a handler guards."""


def chain(exc):
    """The exception and its __context__ chain, as (type name, text) pairs."""
    links, seen = [], set()
    while exc is not None and id(exc) not in seen:
        seen.add(id(exc))
        links.append((type(exc).__name__, str(exc)))
        exc = exc.__context__
    return links


def outcome(call, caught=Exception):
    """("returned", value) or ("raised", chain) of ``call()``; exceptions outside ``caught`` propagate."""
    try:
        return ("returned", call())
    except caught as exc:  # noqa: BLE001 - the outcome is what is compared
        return ("raised", chain(exc))


def raiser(exc):
    """A callable that raises ``exc``, whatever it is called with."""
    def fail(*args, **kwargs):
        raise exc

    return fail
