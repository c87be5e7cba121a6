// The compiled-function type: callables written in C++ that behave like
// plain Python functions (positional-or-keyword parameters, the
// interpreter's own argument errors, binding as methods, introspection).
#pragma once

#include "pyref.hpp"

namespace zandrel {

// The module's qualified name, carried by every function and the class.
extern const char kModuleName[];

// The module's names, looked up at every use so that rebinding a module
// attribute changes what the code uses; the built-in names are the fallback.
// Like a Python function, a compiled function keeps the built-in names it was
// created with, whatever builtins its caller runs under; without them the
// current ones serve.
class Globals {
public:
    explicit Globals(PyObject* module_dict, PyObject* builtins = nullptr) noexcept
        : dict_(module_dict), builtins_(builtins) {}
    Ref operator[](const char* name) const;

private:
    PyObject* dict_;
    PyObject* builtins_;
};

// The arguments of one call, bound to the parameters in declaration order.
using Args = PyObject* const*;

using Body = Ref (*)(const Globals& globals, Args args);

struct FunctionSpec {
    const char* name;
    const char* qualname;
    const char* doc;  // nullptr: the function has no documentation text
    const char* const* params;
    Py_ssize_t nparams;
    Py_ssize_t ndefaults;  // the last `ndefaults` parameters default to None
    Body body;
};

// Creates the function type for `module`.
Ref make_function_type(PyObject* module);

// Creates one function of `type`, whose globals are `globals`.
Ref make_function(PyObject* type, const FunctionSpec& spec, PyObject* globals);

}  // namespace zandrel
