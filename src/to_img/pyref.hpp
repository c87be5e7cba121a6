// Owning references to Python objects, Python errors carried as C++
// exceptions, and the few shapes every pipeline step is written in.
//
// Every reference the module holds lives in a `Ref`; a Python error raised
// anywhere inside the module becomes a `PyException` that owns the exception
// object, travels up the C++ stack, and is restored into the interpreter by
// `boundary()` at the one place where C code called us. Exceptions are
// thrown only for errors: the normal path of every step runs without one.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "caches.hpp"

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <new>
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

    // The exception type's name, e.g. "ValueError".
    const char* what() const noexcept override;

    PyObject* value() const noexcept { return exc_.get(); }
    // Puts the exception back into the interpreter.
    void restore() noexcept;

private:
    Ref exc_;
};

// The one way to raise: throws the interpreter's current error...
[[noreturn]] void throw_error();
// ...or a new `type` error with a message in PyUnicode_FromFormat's terms...
[[noreturn]] void raise_error(PyObject* type, const char* format, ...);
// ...or, as the `raise` statement does, an exception object or class.
[[noreturn]] void raise_object(PyObject* exc);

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

// ---- texts made once -----------------------------------------------------

// A str made from a UTF-8 literal at its first use, interned, and kept for
// the life of the process: attribute, keyword and global names, and literal
// texts (non-ASCII ones are thus decoded once). The module loads into the
// main interpreter only (module.cpp refuses any other), so, like the names
// CPython's own modules keep, these objects need no per-interpreter copy and
// are never released.
class Str {
public:
    constexpr explicit Str(const char* utf8) noexcept : utf8_(utf8) {}
    Str(const Str&) = delete;
    Str& operator=(const Str&) = delete;

    PyObject* get() const { return object_ != nullptr ? object_ : make(); }
    const char* utf8() const noexcept { return utf8_; }

private:
    friend class Globals;
    friend Ref getattr(PyObject* obj, const Str& name);
    friend Ref load_attribute(PyObject* obj, const Str& name);
    friend void store_attribute(PyObject* obj, const Str& name, PyObject* value);
    PyObject* make() const;
    const char* utf8_;
    mutable PyObject* object_ = nullptr;
    // What this name's lookups remember: caches.hpp gives the rules.
    mutable SlotCache slot_;
    mutable InstanceValueCache inline_;
    mutable GlobalCache global_;
};

// An int constant, made at its first use and kept like a Str.
class Int {
public:
    constexpr explicit Int(long long value) noexcept : value_(value) {}
    Int(const Int&) = delete;
    Int& operator=(const Int&) = delete;

    PyObject* get() const { return object_ != nullptr ? object_ : make(); }

private:
    PyObject* make() const;
    long long value_;
    mutable PyObject* object_ = nullptr;
};

// An object handed to a call or a message: a PyObject*, a Ref, a Str or an Int.
class Obj {
public:
    Obj(const Int& i) : p_(i.get()) {}           // NOLINT
    Obj(PyObject* p) noexcept : p_(p) {}         // NOLINT: implicit by design
    Obj(const Ref& r) noexcept : p_(r.get()) {}  // NOLINT
    Obj(const Str& s) : p_(s.get()) {}           // NOLINT
    PyObject* get() const noexcept { return p_; }

private:
    PyObject* p_;
};

// The most arguments any call of the module passes, and the most values in
// one message: arguments travel in fixed arrays on the stack.
constexpr std::size_t kMaxArgs = 8;

// A tuple of the interned names.
Ref interned_tuple(const char* const* names, Py_ssize_t count);

// Keyword names of one call site, as the tuple vectorcall takes; made once.
class Keywords {
public:
    template <typename... Names>
    constexpr explicit Keywords(Names... names) noexcept : names_{names...}, count_(sizeof...(Names)) {
        static_assert(sizeof...(Names) <= kMaxArgs, "more keywords than a call can pass");
    }
    Keywords(const Keywords&) = delete;
    Keywords& operator=(const Keywords&) = delete;

    PyObject* tuple() const { return tuple_ != nullptr ? tuple_ : make(); }
    std::size_t size() const noexcept { return count_; }

private:
    PyObject* make() const;
    const char* names_[kMaxArgs];
    std::size_t count_;
    mutable PyObject* tuple_ = nullptr;
};

// A message: literal UTF-8 text with `{}` where each value is inserted as an
// f-string inserts it (format(value, "")). The literal parts are decoded once.
class Message {
public:
    constexpr explicit Message(const char* utf8) noexcept : utf8_(utf8) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    Ref operator()(std::initializer_list<Obj> values) const;

private:
    void split() const;
    const char* utf8_;
    mutable PyObject* parts_[kMaxArgs + 1] = {};
    mutable std::size_t nparts_ = 0;
};

// A Str, Int, Message or Keywords written where it is used and made there once
// for the process, as CPython's own code writes &_Py_ID(name):
// getattr(shape, Z_STR("left")) reads as `shape.left` does.
#define Z_ONCE(Type, ...)                               \
    ([]() -> const ::zandrel::Type& {                   \
        static const ::zandrel::Type once(__VA_ARGS__); \
        return once;                                    \
    }())
#define Z_STR(...) Z_ONCE(Str, __VA_ARGS__)
#define Z_INT(...) Z_ONCE(Int, __VA_ARGS__)
#define Z_MESSAGE(...) Z_ONCE(Message, __VA_ARGS__)
#define Z_KEYWORDS(...) Z_ONCE(Keywords, __VA_ARGS__)

// ---- calls and attributes ----------------------------------------------

Ref getattr(PyObject* obj, const Str& name);
void setattr(PyObject* obj, const Str& name, PyObject* value);
// `obj.name` and `obj.name = value` for an attribute that lives in the
// instance itself: where the instance keeps it inline, the load or store the
// interpreter's specialised instructions make (InstanceValueCache in
// caches.hpp), else getattr() and setattr().
Ref load_attribute(PyObject* obj, const Str& name);
void store_attribute(PyObject* obj, const Str& name, PyObject* value);
bool truthy(PyObject* obj);
// len(obj) as the C API counts it, checked.
Py_ssize_t length(PyObject* obj);
Ref integer(long long value);

// callable(*args) and callable(*args, **dict(zip(keywords, values))).
Ref call(PyObject* callable, std::initializer_list<Obj> args = {});
Ref call(PyObject* callable, std::initializer_list<Obj> args, const Keywords& keywords,
         std::initializer_list<Obj> values);
// `obj.name`, looked up as the interpreter looks up a method it is about to
// call: an unbound method and the instance when the type's method is not
// hidden by the instance, else the attribute itself. It is looked up when
// made, and called later with arguments evaluated in between, so that a
// call keeps Python's order: the callable first, then the arguments.
class Method {
public:
    Method(PyObject* obj, const Str& name);
    Ref operator()(std::initializer_list<Obj> args = {}) const;
    Ref operator()(std::initializer_list<Obj> args, const Keywords& keywords, std::initializer_list<Obj> values) const;

private:
    Ref callable_;
    Ref self_;  // the instance, passed first, when callable_ is unbound
};

// obj.name(*args) and obj.name(*args, **dict(zip(keywords, values))), for
// arguments already at hand: they are evaluated before the method is
// looked up, so an argument whose making can run Python code goes through
// Method instead.
inline Ref call_method(PyObject* obj, const Str& name, std::initializer_list<Obj> args = {}) {
    return Method(obj, name)(args);
}
inline Ref call_method(PyObject* obj, const Str& name, std::initializer_list<Obj> args, const Keywords& keywords,
                       std::initializer_list<Obj> values) {
    return Method(obj, name)(args, keywords, values);
}

// mapping.get(key, fallback), and mapping.get(key) when `fallback` is
// null; for an exact dict, whose `get` cannot be replaced, the lookup is
// made directly.
Ref get(PyObject* mapping, Obj key, PyObject* fallback);

// obj[index]
Ref item(PyObject* obj, Py_ssize_t index);

// Unpacks an iterable into exactly `n` items the way `a, b = value` does,
// raising the interpreter's own ValueError otherwise.
void unpack(PyObject* iterable, Ref* out, Py_ssize_t n);

// ---- statements ----------------------------------------------------------

// for item in iterable: fn(item). The iterator's own error is raised after
// the loop, as the interpreter raises it. An exact list or tuple is walked
// by index, as its own iterator walks it: the length is read afresh at each
// step, so a list that the loop's body changes is seen changed.
template <typename Fn>
void for_each(PyObject* iterable, Fn&& fn) {
    Ref keep = Ref::borrow(iterable);  // as the iterator would hold it
    if (PyList_CheckExact(iterable)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(iterable); ++i) {
            fn(Ref::borrow(PyList_GET_ITEM(iterable, i)));
        }
        return;
    }
    if (PyTuple_CheckExact(iterable)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(iterable); ++i) {
            fn(Ref::borrow(PyTuple_GET_ITEM(iterable, i)));
        }
        return;
    }
    Ref iterator = check(PyObject_GetIter(iterable));
    while (Ref element = Ref::steal(PyIter_Next(iterator.get()))) {
        fn(element);
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
}

// The exception `handled` is the one being handled (sys.exc_info()) while
// this lives; the one before comes back afterwards.
class Handling {
public:
    explicit Handling(const PyException& handled) noexcept;
    ~Handling();
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* previous_;
};

// Runs `handler` as the body of an `except` or `finally` clause for
// `handled`: code it calls sees `handled` in sys.exc_info(). An error raised
// meanwhile gets its __context__ from the interpreter, which sets it from
// sys.exc_info() where the error is raised (deeper links included), so it
// is left as it is.
template <typename Handler>
auto in_handler(const PyException& handled, Handler&& handler) -> decltype(handler()) {
    Handling handling(handled);
    return handler();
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

// Whether `handled` is caught by `except cls:` where `cls` is the value of
// the clause's expression; raises the interpreter's TypeError for a value
// that is not an exception class (or a tuple of them).
bool clause_matches(const PyException& handled, PyObject* cls);

// The module's names, looked up at every use so that rebinding a module
// attribute changes what the code uses; the built-in names are the fallback.
// Like a Python function, a compiled function keeps the built-in names it was
// created with, whatever builtins its caller runs under; without them the
// current ones serve. A name found through two exact dicts is remembered
// while neither changes (GlobalCache in caches.hpp).
class Globals {
public:
    explicit Globals(PyObject* module_dict, PyObject* builtins = nullptr) noexcept
        : dict_(module_dict), builtins_(builtins) {}
    Ref operator[](const Str& name) const;
    // The built-in names in force for this code.
    PyObject* builtins() const noexcept { return builtins_ != nullptr ? builtins_ : PyEval_GetBuiltins(); }

private:
    PyObject* dict_;
    PyObject* builtins_;
};

// The object last confirmed to be one of the interpreter's built-in
// functions, and the built-in names it was confirmed under (strong
// references kept for the process; the rule is in caches.cpp).
struct BuiltinMemo {
    PyObject* function = nullptr;
    PyObject* builtins = nullptr;
};

// Whether `found` is the interpreter's own built-in function `name`: a C
// function of the module whose namespace holds g's built-in names.
bool is_builtin_function(const Globals& g, PyObject* found, const Str& name, BuiltinMemo& memo);

// try: return body() except <the global `cls`>: return handler(e), with the
// class looked up only when an exception arrives, as the clause does.
template <typename Body, typename Handler>
auto catch_exception(const Globals& g, const Str& cls, Body&& body, Handler&& handler) -> decltype(body()) {
    try {
        return body();
    } catch (PyException& e) {
        if (!in_handler(e, [&] { return clause_matches(e, g[cls].get()); })) {
            throw;
        }
        return in_handler(e, [&] { return handler(e); });
    }
}

// The interpreter's current error, handled as `except <the global cls>:`
// would: `handler(e)` runs when it matches, else the error is raised. For a
// failure that is expected, reported by a null result: no C++ exception is
// thrown when it is handled.
template <typename Handler>
void except_current(const Globals& g, const Str& cls, Handler&& handler) {
    PyException e;
    if (!in_handler(e, [&] { return clause_matches(e, g[cls].get()); })) {
        throw e;
    }
    in_handler(e, [&] { handler(e); });
}

extern const Str kException;

// try: return body() except Exception as e: return handler(e)
template <typename Body, typename Handler>
auto catch_exception(const Globals& g, Body&& body, Handler&& handler) -> decltype(body()) {
    return catch_exception(g, kException, std::forward<Body>(body), std::forward<Handler>(handler));
}

}  // namespace zandrel
