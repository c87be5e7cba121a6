/*
 * Carries out Python built-ins through the C API while their names still mean the interpreter's
 * own, and otherwise calls the object that was found. Types such as int, list and set are
 * recognised by identity, functions such as len and sorted through a memo kept at each place of
 * use. Failures leave as C++ exceptions, except the conversion error in try_to_int, which stays
 * set in the interpreter. Enumerate alone carries state from call to call: its iterator and, for
 * the built-in, the next index.
 */
#include "builtins.hpp"

namespace zandrel::builtins {

namespace {

// Identity, not a subtype test: a subclass of int bound to the name `int` does not match, so it is
// called and its own constructor runs.
bool is_type(const Ref& found, PyTypeObject& type) { return found.get() == reinterpret_cast<PyObject*>(&type); }

// Whether `found` is the built-in function `name`, remembered per use (see
// is_builtin_function in caches.cpp).
#define IS_BUILTIN(g, found, name)                                       \
    ([&]() -> bool {                                                     \
        static BuiltinMemo memo;                                         \
        return is_builtin_function(g, (found).get(), Z_STR(name), memo); \
    }())

}  // namespace

Ref str(const Ref& found, PyObject* value) {
    return is_type(found, PyUnicode_Type) ? check(PyObject_Str(value)) : call(found.get(), {value});
}

Ref try_to_int(const Globals& g, PyObject* value) {
    Ref found = g[Z_STR("int")];
    if (is_type(found, PyLong_Type)) {
        // Not wrapped in check, so a failed conversion comes back as an empty Ref; the caller must
        // handle or clear the pending error before making further Python calls.
        return Ref::steal(PyNumber_Long(value));
    }
    return Ref::steal(PyObject_Vectorcall(found.get(), &value, 1, nullptr));
}

Ref to_int(const Ref& found, PyObject* value) {
    if (is_type(found, PyLong_Type)) {
        return check(PyNumber_Long(value));
    }
    return call(found.get(), {value});
}

Ref len(const Globals& g, const Ref& found, PyObject* value) {
    return IS_BUILTIN(g, found, "len") ? check(PyLong_FromSsize_t(length(value))) : call(found.get(), {value});
}

bool isinstance(const Globals& g, PyObject* value, const Str& cls) {
    Ref found = g[Z_STR("isinstance")];
    // Looked up before the call is decided, so a missing class name raises NameError whichever
    // isinstance is in place.
    Ref type = g[cls];
    if (IS_BUILTIN(g, found, "isinstance")) {
        return check_status(PyObject_IsInstance(value, type.get())) != 0;
    }
    return truthy(call(found.get(), {value, type}).get());
}

// max and min of two, as the built-ins pick: the first wins a tie.
Ref max(const Globals& g, const Ref& found, PyObject* first, PyObject* second) {
    if (!IS_BUILTIN(g, found, "max")) {
        return call(found.get(), {first, second});
    }
    // The comparison is strict and asks about `second`, so max(1, 1.0) keeps the int 1.
    return Ref::borrow(check_status(PyObject_RichCompareBool(second, first, Py_GT)) ? second : first);
}

Ref min(const Globals& g, const Ref& found, PyObject* first, PyObject* second) {
    if (!IS_BUILTIN(g, found, "min")) {
        return call(found.get(), {first, second});
    }
    return Ref::borrow(check_status(PyObject_RichCompareBool(second, first, Py_LT)) ? second : first);
}

Ref list_up_to(const Globals& g, PyObject* last) {
    Ref list_type = g[Z_STR("list")];
    Ref range = g[Z_STR("range")];
    const Int& one = Z_INT(1);
    Ref stop = check(PyNumber_Add(last, one.get()));
    // A `last` of 2.5 gives a float stop, which fails the exact int test and goes on to range,
    // which raises its usual TypeError.
    if (is_type(list_type, PyList_Type) && is_type(range, PyRange_Type) && PyLong_CheckExact(stop.get())) {
        // What the built-ins make of an int, made directly: no range object,
        // no iterator.
        int overflow = 0;
        const long long end = PyLong_AsLongLongAndOverflow(stop.get(), &overflow);
        if (overflow == 0 && end <= PY_SSIZE_T_MAX) {
            // With last = 3, end is 4 and count 3, giving [1, 2, 3]; a last of 0 or below gives an
            // empty list.
            const Py_ssize_t count = end > 1 ? static_cast<Py_ssize_t>(end - 1) : 0;
            Ref numbers = check(PyList_New(count));
            for (Py_ssize_t i = 0; i < count; ++i) {
                // PyList_SET_ITEM takes over the reference, hence release().
                PyList_SET_ITEM(numbers.get(), i, check(PyLong_FromSsize_t(i + 1)).release());
            }
            return numbers;
        }
    }
    Ref numbers = call(range.get(), {one, stop});
    return is_type(list_type, PyList_Type) ? check(PySequence_List(numbers.get())) : call(list_type.get(), {numbers});
}

Ref sorted_distinct(const Globals& g, PyObject* values) {
    Ref sorted = g[Z_STR("sorted")];
    Ref set_type = g[Z_STR("set")];
    Ref distinct = is_type(set_type, PySet_Type) ? check(PySet_New(values)) : call(set_type.get(), {values});
    if (!IS_BUILTIN(g, sorted, "sorted")) {
        return call(sorted.get(), {distinct});
    }
    Ref result = check(PySequence_List(distinct.get()));
    check_status(PyList_Sort(result.get()));
    return result;
}

Enumerate::Enumerate(const Ref& found, PyObject* iterable, PyObject* start) {
    builtin_ = is_type(found, PyEnum_Type);
    if (builtin_) {
        // The start is converted before the iterable is asked for its iterator, as the built-in
        // does, so a bad start is the error reported first.
        counter_ = start != nullptr ? check(PyNumber_Index(start)) : Ref::borrow(Z_INT(0).get());
        iterator_ = check(PyObject_GetIter(iterable));
        return;
    }
    Ref pairs = start != nullptr ? call(found.get(), {iterable, start}) : call(found.get(), {iterable});
    iterator_ = check(PyObject_GetIter(pairs.get()));
}

bool Enumerate::next(Ref& index, Ref& element) {
    Ref next = Ref::steal(PyIter_Next(iterator_.get()));
    if (!next) {
        // PyIter_Next returns null both at the end and on failure; only the pending error tells
        // them apart.
        if (PyErr_Occurred()) {
            throw_error();
        }
        return false;
    }
    if (!builtin_) {
        Ref pair[2];
        unpack(next.get(), pair, 2);
        index = std::move(pair[0]);
        element = std::move(pair[1]);
        return true;
    }
    // The index is handed out before the counter moves on: a start of 5 yields 5, then 6. Being a
    // Python int, the counter cannot overflow.
    index = counter_;
    counter_ = check(PyNumber_Add(counter_.get(), Z_INT(1).get()));
    element = std::move(next);
    return true;
}

}  // namespace zandrel::builtins
