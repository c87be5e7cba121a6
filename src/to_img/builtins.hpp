// The built-in functions the pipeline uses, reached as Python code reaches
// them: through the module's globals first, then the built-in names, at each
// use. When the name still means the interpreter's own built-in, its work is
// done here directly; otherwise whatever the name holds is called.
#pragma once

#include "pyref.hpp"

namespace zandrel::builtins {

// str(value)
Ref str(const Globals& g, PyObject* value);
// int(value)
Ref to_int(const Globals& g, PyObject* value);
// int(value), or an empty Ref with the conversion's error set (no C++
// exception for an expected failure).
Ref try_to_int(const Globals& g, PyObject* value);
// len(value)
Ref len(const Globals& g, PyObject* value);
// bool(isinstance(value, <the global `cls`>))
bool isinstance(const Globals& g, PyObject* value, const Str& cls);
// max(first, second) and min(first, second)
Ref max(const Globals& g, PyObject* first, PyObject* second);
Ref min(const Globals& g, PyObject* first, PyObject* second);
// list(range(1, last + 1))
Ref list_up_to(const Globals& g, PyObject* last);
// sorted(set(values))
Ref sorted_distinct(const Globals& g, PyObject* values);

// enumerate(iterable, start), or enumerate(iterable) when `start` is null:
// when it is the built-in, a counter beside the iterator, or else the pairs
// the global `enumerate` yields, unpacked.
class Enumerate {
public:
    Enumerate(const Globals& g, PyObject* iterable, PyObject* start);
    // The next pair, false at the end.
    bool next(Ref& index, Ref& element);

private:
    Ref iterator_;
    Ref counter_;
    bool builtin_;
};

// for index, element in enumerate(iterable[, start]): fn(index, element)
template <typename Fn>
void enumerate(const Globals& g, PyObject* iterable, PyObject* start, Fn&& fn) {
    Enumerate pairs(g, iterable, start);
    Ref index;
    Ref element;
    while (pairs.next(index, element)) {
        fn(index, element);
    }
}

}  // namespace zandrel::builtins
