// The built-in functions the pipeline uses, reached as Python code reaches
// them: through the module's globals first, then the built-in names, at each
// use. When the name still means the interpreter's own built-in, its work is
// done here directly; otherwise whatever the name holds is called.
//
// Python looks a callable up before it evaluates the call's arguments. Where
// an argument is already at hand, the functions taking `g` look the name up
// themselves; where an argument still has to be computed, the caller looks
// the name up first (`Ref max = g[Z_STR("max")]`), computes the arguments,
// and passes what it found.
#pragma once

#include "pyref.hpp"

namespace zandrel::builtins {

// str(value), `found` being what `str` named
Ref str(const Ref& found, PyObject* value);
// int(value), `found` being what `int` named
Ref to_int(const Ref& found, PyObject* value);
// int(value), or an empty Ref with the conversion's error set (no C++
// exception for an expected failure).
Ref try_to_int(const Globals& g, PyObject* value);
// len(value), `found` being what `len` named
Ref len(const Globals& g, const Ref& found, PyObject* value);
// bool(isinstance(value, <the global `cls`>))
bool isinstance(const Globals& g, PyObject* value, const Str& cls);
// max(first, second) and min(first, second), `found` being what the name named
Ref max(const Globals& g, const Ref& found, PyObject* first, PyObject* second);
Ref min(const Globals& g, const Ref& found, PyObject* first, PyObject* second);
// list(range(1, last + 1))
Ref list_up_to(const Globals& g, PyObject* last);
// sorted(set(values))
Ref sorted_distinct(const Globals& g, PyObject* values);

// enumerate(iterable, start), or enumerate(iterable) when `start` is null,
// `found` being what `enumerate` named: when it is the built-in, a counter
// beside the iterator, or else the pairs the found object yields, unpacked.
class Enumerate {
public:
    Enumerate(const Ref& found, PyObject* iterable, PyObject* start);
    // The next pair, false at the end.
    bool next(Ref& index, Ref& element);

private:
    Ref iterator_;
    Ref counter_;
    bool builtin_;
};

// for index, element in enumerate(iterable[, start]): fn(index, element)
template <typename Fn>
void enumerate(const Ref& found, PyObject* iterable, PyObject* start, Fn&& fn) {
    Enumerate pairs(found, iterable, start);
    Ref index;
    Ref element;
    while (pairs.next(index, element)) {
        fn(index, element);
    }
}

}  // namespace zandrel::builtins
