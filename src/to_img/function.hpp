// The compiled-function type: callables written in C++ that behave like
// plain Python functions (positional-or-keyword parameters, the
// interpreter's own argument errors, binding as methods, introspection,
// pickling by reference).
//
// Why not PyMethodDef and the interpreter's built-in function type: a
// built-in function does not bind as a method when stored on a class, so
// `ToImgApp.run` would get no `self`; it has no `__defaults__`,
// `__globals__`, `__builtins__`, `__dict__` or settable `__qualname__`; its
// argument errors are worded differently from a `def` function's; and
// `inspect` reads its parameters only from a docstring-embedded signature.
// The module's public callables must be indistinguishable from the Python
// functions they replace, so they get a small function type of their own.
#pragma once

#include "pyref.hpp"

namespace zandrel {

// The module's qualified name, carried by every function and the class.
extern const char kModuleName[];

// The arguments of one call, bound to the parameters in declaration order.
using Args = PyObject* const*;

using Body = Ref (*)(const Globals& globals, Args args);

// One compiled function, as PyMethodDef describes a built-in one.
struct FunctionDef {
    const char* name;
    const char* owner;  // the class a method is defined in; nullptr for a module function
    const char* doc;    // nullptr: the function has no documentation text
    const char* const* params;
    Py_ssize_t nparams;
    Py_ssize_t ndefaults;  // the last `ndefaults` parameters default to None
    Body body;
};

// A FunctionDef whose parameter count is taken from the `params` array
// itself, so that the two cannot disagree; the last `Defaults` parameters
// default to None. `owner` names the class of a method (its qualified name
// is then "Owner.name"), or is nullptr for a module function.
template <std::size_t Defaults = 0, std::size_t N>
constexpr FunctionDef function_def(const char* name, const char* owner, const char* doc, const char* const (&params)[N],
                                   Body body) {
    static_assert(N <= kMaxArgs, "more parameters than a call can bind");
    static_assert(Defaults <= N, "more defaults than parameters");
    return FunctionDef{name, owner, doc, params, static_cast<Py_ssize_t>(N), static_cast<Py_ssize_t>(Defaults), body};
}

// Creates the function type for `module`.
Ref make_function_type(PyObject* module);

// Creates one function of `type`, whose globals are `globals`.
Ref make_function(PyObject* type, const FunctionDef& def, PyObject* globals);

}  // namespace zandrel
