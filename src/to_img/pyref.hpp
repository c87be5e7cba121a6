// Owning references to Python objects, and Python errors carried as C++
// exceptions.
//
// Every reference the module holds lives in a `Ref`; a Python error raised
// anywhere inside the module becomes a `PyException` that owns the exception
// object, travels up the C++ stack, and is restored into the interpreter by
// `boundary()` at the one place where C code called us.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

namespace zandrel {

// A strong reference, released when the handle goes away.
class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~Ref() { Py_XDECREF(p_); }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a new reference (which may be null).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference to a borrowed pointer (which may be null).
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller (a C API that steals, or a return).
    PyObject* release() noexcept {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// A Python exception in flight through C++ code.
class PyException : public std::exception {
public:
    // Takes the error currently set in the interpreter.
    PyException();
    // Wraps an exception object.
    explicit PyException(Ref exc) noexcept : exc_(std::move(exc)) {}

    const char* what() const noexcept override { return "Python exception"; }

    PyObject* value() const noexcept { return exc_.get(); }
    // isinstance(exception, type)
    bool matches(PyObject* type) const noexcept;
    // Puts the exception back into the interpreter.
    void restore() noexcept;

private:
    Ref exc_;
};

// Throws the interpreter's current error.
[[noreturn]] void throw_error();
// Sets `type` with `message` and throws it.
[[noreturn]] void throw_error(PyObject* type, const char* message);

// Checks the result of a C API call that returns a new reference.
inline Ref check(PyObject* p) {
    if (p == nullptr) {
        throw_error();
    }
    return Ref::steal(p);
}

// Checks the result of a C API call that returns -1 on error.
inline int check_status(int status) {
    if (status < 0) {
        throw_error();
    }
    return status;
}

// Runs `body` and turns whatever it throws into a set Python error and the
// C-level failure value. This is the only place where C++ exceptions stop.
template <typename Result, typename Body>
Result boundary(Result on_error, Body&& body) noexcept {
    try {
        return body();
    } catch (PyException& e) {
        e.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception in zandrel.to_img");
    }
    return on_error;
}

// Makes `later`, raised while `handled` was being dealt with, carry
// `handled` as its context, as the interpreter does.
void chain_context(PyException& later, const PyException& handled) noexcept;

// Runs `handler` on behalf of the exception `handled` (the body of an
// `except` clause): whatever the handler raises carries `handled` as its
// context.
template <typename Handler>
void in_handler(const PyException& handled, Handler&& handler) {
    try {
        handler();
    } catch (PyException& later) {
        chain_context(later, handled);
        throw;
    }
}

// try: body() finally: cleanup(). An error of the clean-up replaces the
// one that was leaving, and carries it as its context.
template <typename Body, typename Cleanup>
void try_finally(Body&& body, Cleanup&& cleanup) {
    try {
        body();
    } catch (PyException& leaving) {
        in_handler(leaving, cleanup);
        throw;
    }
    cleanup();
}

// ---- small conveniences over the C API --------------------------------

Ref text(const char* utf8);
Ref text(const std::string& utf8);
Ref integer(long long value);
Ref boolean(bool value);
Ref none();

Ref getattr(PyObject* obj, const char* name);
void setattr(PyObject* obj, const char* name, PyObject* value);
bool truthy(PyObject* obj);

// format(value, ""): what an f-string inserts for `{value}`.
Ref formatted(PyObject* value);

// One piece of a message: literal UTF-8 text, or a value inserted as an
// f-string would insert it.
class Piece {
public:
    Piece(const char* literal) : literal_(literal) {}  // NOLINT: implicit by design
    Piece(PyObject* value) : value_(value) {}          // NOLINT
    Piece(const Ref& value) : value_(value.get()) {}   // NOLINT
    Ref render() const;

private:
    const char* literal_ = nullptr;
    PyObject* value_ = nullptr;
};

// Joins literal texts and formatted values into one str.
Ref message(std::initializer_list<Piece> pieces);

// A keyword argument for `call`.
struct Kw {
    const char* name;
    PyObject* value;
};

// callable(*args, **kwargs), keywords passed in the order given.
Ref call(PyObject* callable, std::initializer_list<PyObject*> args = {},
         std::initializer_list<Kw> kwargs = {});
// obj.name(*args, **kwargs)
Ref call_method(PyObject* obj, const char* name, std::initializer_list<PyObject*> args = {},
                std::initializer_list<Kw> kwargs = {});

// obj[index]
Ref item(PyObject* obj, Py_ssize_t index);

// Unpacks an iterable into exactly `N` items the way `a, b = value` does,
// raising the interpreter's own ValueError otherwise.
void unpack(PyObject* iterable, Ref* out, Py_ssize_t n);

}  // namespace zandrel
