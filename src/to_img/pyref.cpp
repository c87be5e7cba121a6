#include "pyref.hpp"

#include <vector>

namespace zandrel {

namespace {

Ref fetch_raised() {
#if PY_VERSION_HEX >= 0x030C0000
    return Ref::steal(PyErr_GetRaisedException());
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    if (type == nullptr) {
        return Ref();
    }
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb != nullptr && value != nullptr) {
        PyException_SetTraceback(value, tb);
    }
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return Ref::steal(value);
#endif
}

}  // namespace

PyException::PyException() : exc_(fetch_raised()) {
    if (!exc_) {
        // A C API call reported failure without setting an error.
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
        exc_ = fetch_raised();
    }
}

bool PyException::matches(PyObject* type) const noexcept {
    return exc_ && PyErr_GivenExceptionMatches(exc_.get(), type);
}

void PyException::restore() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc_.release());
#else
    PyObject* value = exc_.release();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

void chain_context(PyException& later, const PyException& handled) noexcept {
    PyObject* value = later.value();
    PyObject* context = handled.value();
    if (value == nullptr || context == nullptr || value == context) {
        return;
    }
    // Break a cycle the new context would close, as the interpreter does,
    // without hanging on a cycle that was already there (Floyd's walk).
    PyObject* o = context;
    PyObject* slow = o;
    bool advance_slow = false;
    while (PyObject* next = PyException_GetContext(o)) {
        Py_DECREF(next);  // the chain keeps it alive
        if (next == value) {
            PyException_SetContext(o, nullptr);
            break;
        }
        o = next;
        if (o == slow) {
            break;
        }
        if (advance_slow) {
            slow = PyException_GetContext(slow);
            Py_DECREF(slow);
        }
        advance_slow = !advance_slow;
    }
    PyException_SetContext(value, Py_NewRef(context));
}

void throw_error() { throw PyException(); }

void throw_error(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyException();
}

Ref text(const char* utf8) { return check(PyUnicode_FromString(utf8)); }

Ref text(const std::string& utf8) {
    return check(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
}

Ref integer(long long value) { return check(PyLong_FromLongLong(value)); }

Ref boolean(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref none() { return Ref::borrow(Py_None); }

Ref getattr(PyObject* obj, const char* name) { return check(PyObject_GetAttrString(obj, name)); }

void setattr(PyObject* obj, const char* name, PyObject* value) {
    check_status(PyObject_SetAttrString(obj, name, value));
}

bool truthy(PyObject* obj) { return check_status(PyObject_IsTrue(obj)) != 0; }

Ref formatted(PyObject* value) {
    Ref spec = check(PyUnicode_FromStringAndSize("", 0));
    return check(PyObject_Format(value, spec.get()));
}

Ref Piece::render() const {
    if (literal_ != nullptr) {
        return text(literal_);
    }
    return formatted(value_);
}

Ref message(std::initializer_list<Piece> pieces) {
    Ref parts = check(PyList_New(0));
    for (const Piece& piece : pieces) {
        Ref part = piece.render();
        check_status(PyList_Append(parts.get(), part.get()));
    }
    Ref empty = check(PyUnicode_FromStringAndSize("", 0));
    return check(PyUnicode_Join(empty.get(), parts.get()));
}

Ref call(PyObject* callable, std::initializer_list<PyObject*> args, std::initializer_list<Kw> kwargs) {
    std::vector<PyObject*> stack;
    stack.reserve(args.size() + kwargs.size() + 1);
    stack.push_back(nullptr);  // room for PY_VECTORCALL_ARGUMENTS_OFFSET
    for (PyObject* a : args) {
        stack.push_back(a);
    }
    Ref kwnames;
    if (kwargs.size() != 0) {
        kwnames = check(PyTuple_New(static_cast<Py_ssize_t>(kwargs.size())));
        Py_ssize_t i = 0;
        for (const Kw& kw : kwargs) {
            PyObject* name = PyUnicode_InternFromString(kw.name);
            if (name == nullptr) {
                throw_error();
            }
            PyTuple_SET_ITEM(kwnames.get(), i++, name);
            stack.push_back(kw.value);
        }
    }
    size_t nargs = args.size() | PY_VECTORCALL_ARGUMENTS_OFFSET;
    return check(PyObject_Vectorcall(callable, stack.data() + 1, nargs, kwnames.get()));
}

Ref call_method(PyObject* obj, const char* name, std::initializer_list<PyObject*> args,
                std::initializer_list<Kw> kwargs) {
    Ref method = getattr(obj, name);
    return call(method.get(), args, kwargs);
}

Ref item(PyObject* obj, Py_ssize_t index) {
    Ref key = check(PyLong_FromSsize_t(index));
    return check(PyObject_GetItem(obj, key.get()));
}

void unpack(PyObject* iterable, Ref* out, Py_ssize_t n) {
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(iterable)->tp_iter == nullptr &&
            !PySequence_Check(iterable)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(iterable)->tp_name);
        }
        throw_error();
    }
    std::vector<Ref> items;
    items.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref next = Ref::steal(PyIter_Next(it.get()));
        if (!next) {
            if (!PyErr_Occurred()) {
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", n, i);
            }
            throw_error();
        }
        items.push_back(std::move(next));
    }
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) {
#if PY_VERSION_HEX >= 0x030E0000
        // Newer interpreters also say how many a sized container held.
        if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable) || PyDict_CheckExact(iterable)) {
            Py_ssize_t size = PyDict_CheckExact(iterable) ? PyDict_Size(iterable) : Py_SIZE(iterable);
            PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd, got %zd)", n, size);
            throw_error();
        }
#endif
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", n);
        throw_error();
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
    // Nothing is assigned unless the whole unpacking succeeded.
    for (Py_ssize_t i = 0; i < n; ++i) {
        out[i] = std::move(items[static_cast<size_t>(i)]);
    }
}

}  // namespace zandrel
