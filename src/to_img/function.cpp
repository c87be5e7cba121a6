/*
 * Builds a callable Python object around a C++ function body, so that to callers it behaves much
 * like a function made with `def`. make_function_type creates the type from the slot tables, and
 * make_function fills one instance from a FunctionDef and a globals dict. A call enters
 * function_vectorcall, which has bind sort the arguments into one slot per parameter and then runs
 * the body on those slots. The collector may clear an instance while it can still be reached, so
 * the call path checks for that state before it binds anything.
 */
#include "function.hpp"

#include <structmember.h>

#include <cstddef>
#include <string>

namespace zandrel {

const char kModuleName[] = "zandrel.to_img";

namespace {

// The PyObject pointers are owned references, except weakreflist, which is only the head of the
// interpreter's weak reference list. def is a plain pointer that is never freed here, so the
// FunctionDef must outlive the function made from it. dict starts out null and is created by the
// generic `__dict__` getter when first needed.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionDef* def;
    PyObject* globals;
    PyObject* builtins;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* defaults;
    PyObject* param_names;
    PyObject* text_signature;
    PyObject* dict;
    PyObject* weakreflist;
};

FunctionObject* as_function(PyObject* self) { return reinterpret_cast<FunctionObject*>(self); }

// ---- argument binding, worded as the interpreter words it -------------

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the parameters still unbound.
[[noreturn]] void missing_arguments(FunctionObject* f, PyObject** bound, Py_ssize_t required) {
    // Needs at least one empty slot among the first `required`, since missing[0] is read
    // unconditionally; bind calls this only after finding one.
    PyObject* missing[kMaxArgs];
    Py_ssize_t count = 0;
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr) {
            missing[count++] = PyTuple_GET_ITEM(f->param_names, i);
        }
    }
    Ref joined = check(PyObject_Repr(missing[0]));
    for (Py_ssize_t i = 1; i < count; ++i) {
        // With three names missing, i = 1 takes ", " and i = 2, the last, takes ", and "; with
        // two, i = 1 is already the last and takes " and " without a comma.
        const char* separator = i < count - 1 ? ", " : count == 2 ? " and " : ", and ";
        joined = check(PyUnicode_FromFormat("%U%s%R", joined.get(), separator, missing[i]));
    }
    raise_error(PyExc_TypeError, "%U() missing %i required positional argument%s: %U", f->qualname,
                static_cast<int>(count), count == 1 ? "" : "s", joined.get());
}

// With 4 parameters, 1 default and 5 arguments the text is "takes from 3 to 4 positional arguments
// but 5 were given". Without defaults the count stands alone, and only a total of 1 is singular:
// "takes 1 positional argument but 2 were given".
[[noreturn]] void too_many_positional(FunctionObject* f, Py_ssize_t given) {
    Py_ssize_t total = f->def->nparams;
    Py_ssize_t ndefaults = f->def->ndefaults;
    Ref sig;
    bool plural;
    if (ndefaults != 0) {
        plural = true;
        sig = check(PyUnicode_FromFormat("from %zd to %zd", total - ndefaults, total));
    } else {
        plural = total != 1;
        sig = check(PyUnicode_FromFormat("%zd", total));
    }
    raise_error(PyExc_TypeError, "%U() takes %U positional argument%s but %zd %s given", f->qualname, sig.get(),
                plural ? "s" : "", given, given == 1 ? "was" : "were");
}

// Compares by identity first: the parameter names are interned, and keywords written at a call
// site normally are too, so the usual call needs no string comparison. The second pass catches
// equal texts that are different objects, such as keys built at run time and passed with `**`.
// Returns -1 for an unknown name.
Py_ssize_t find_parameter(FunctionObject* f, PyObject* keyword) {
    Py_ssize_t n = f->def->nparams;
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (PyTuple_GET_ITEM(f->param_names, j) == keyword) {
            return j;
        }
    }
    for (Py_ssize_t j = 0; j < n; ++j) {
        if (check_status(PyObject_RichCompareBool(keyword, PyTuple_GET_ITEM(f->param_names, j), Py_EQ))) {
            return j;
        }
    }
    return -1;
}

// Fills bound, which must arrive all null because null means "not given yet". The slots hold
// borrowed references, to the caller's arguments or to the defaults tuple. For parameters (a, b,
// c) with one default, f(1, b=2) gives given = 1 and args = [1, 2]: a takes args[0], b takes
// args[1 + 0], and c takes defaults[0].
void bind(FunctionObject* f, PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** bound) {
    const Py_ssize_t total = f->def->nparams;
    // nargsf may carry the vectorcall offset flag in its top bit, so the count has to be extracted
    // with the macro.
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    for (Py_ssize_t i = 0; i < given && i < total; ++i) {
        bound[i] = args[i];
    }
    if (kwnames != nullptr) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
            if (!PyUnicode_Check(keyword)) {
                raise_error(PyExc_TypeError, "%U() keywords must be strings", f->qualname);
            }
            Py_ssize_t j = find_parameter(f, keyword);
            if (j < 0) {
                raise_error(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'", f->qualname, keyword);
            }
            if (bound[j] != nullptr) {
                raise_error(PyExc_TypeError, "%U() got multiple values for argument '%S'", f->qualname, keyword);
            }
            // Vectorcall passes keyword values straight after the positional ones, in the order of
            // kwnames.
            bound[j] = args[given + k];
        }
    }
    // Checked after the keywords, so a call with both an unknown keyword and too many positional
    // arguments reports the keyword. The copy loop above stops at total, so the surplus never
    // reaches bound.
    if (given > total) {
        too_many_positional(f, given);
    }
    const Py_ssize_t required = total - f->def->ndefaults;
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr) {
            missing_arguments(f, bound, required);
        }
    }
    for (Py_ssize_t i = required; i < total; ++i) {
        if (bound[i] == nullptr) {
            bound[i] = PyTuple_GET_ITEM(f->defaults, i - required);
        }
    }
}

PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    return boundary<PyObject*>(nullptr, [&]() -> PyObject* {
        FunctionObject* f = as_function(self);
        // Both are non-null from make_function on (defaults is None when there are none), so a
        // null here means function_clear has run. The message formats self through function_repr,
        // which still works because the clear leaves a valid qualname.
        if (f->globals == nullptr || f->defaults == nullptr) {
            raise_error(PyExc_SystemError, "%R was cleared by the garbage collector", self);
        }
        // One slot per parameter, so a definition may not have more than kMaxArgs parameters.
        PyObject* bound[kMaxArgs] = {};
        bind(f, args, nargsf, kwnames, bound);
        if (Py_EnterRecursiveCall(" while calling a Python object") != 0) {
            throw_error();
        }
        // Declared only after the recursion check has succeeded, so each successful entry is left
        // exactly once, also when the body throws.
        struct LeaveRecursion {
            ~LeaveRecursion() { Py_LeaveRecursiveCall(); }
        } leave;
        // The function keeps its globals alive while it runs, even if it
        // rebinds or drops itself from them.
        Ref keep_self = Ref::borrow(self);
        Ref keep_globals = Ref::borrow(f->globals);
        Ref keep_builtins = Ref::borrow(f->builtins);
        Ref result = f->def->body(Globals(f->globals, f->builtins), bound);
        return result.release();
    });
}

// ---- the type's slots --------------------------------------------------

PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    // Access through the class gives the function itself; access through an instance gives a bound
    // method that passes the instance as first argument.
    if (obj == nullptr || obj == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

// The references that can take part in a cycle, visited and cleared for
// the collector. The name, qualified name, parameter names and text
// signature are texts and a tuple of texts: they cannot, and, like a Python
// function's code, stay until the function is freed.
PyObject* FunctionObject::*const kReferences[] = {
    &FunctionObject::globals, &FunctionObject::builtins, &FunctionObject::module,
    &FunctionObject::doc,     &FunctionObject::defaults, &FunctionObject::dict,
};

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_function(self);
    // An instance of a heap type owns a reference to its type, so the collector has to see that
    // one as well.
    Py_VISIT(Py_TYPE(self));
    for (PyObject* FunctionObject::*reference : kReferences) {
        Py_VISIT(f->*reference);
    }
    return 0;
}

// As CPython clears a function: the name and qualified name become empty
// texts, so that whatever still sees the function (a finaliser in the same
// garbage) reads valid ones.
int function_clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    for (PyObject* FunctionObject::*reference : kReferences) {
        Py_CLEAR(f->*reference);
    }
    PyObject* empty = PyUnicode_FromStringAndSize(nullptr, 0);  // the interpreter's own empty str
    if (empty == nullptr) {
        PyErr_Clear();  // cannot happen for the empty str: it is a singleton
        return 0;
    }
    Py_XSETREF(f->name, Py_NewRef(empty));
    Py_XSETREF(f->qualname, empty);
    return 0;
}

void function_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Untracking comes first, so that a collection started by the releases below cannot traverse a
    // half-dismantled object.
    PyObject_GC_UnTrack(self);
    FunctionObject* f = as_function(self);
    // Weak references are cleared before the fields, because their callbacks can run Python code.
    if (f->weakreflist != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    for (PyObject* FunctionObject::*reference : kReferences) {
        Py_CLEAR(f->*reference);
    }
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->param_names);
    Py_CLEAR(f->text_signature);
    type->tp_free(self);
    // Drops the reference the instance held on its type. type was read at the top because self no
    // longer exists after tp_free.
    Py_DECREF(type);
}

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }

int set_str_attribute(PyObject*& slot, PyObject* value, const char* what) {
    // value is null when the attribute is being deleted, which is refused like a non-string: the
    // getters and the repr rely on these slots never being null.
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_INCREF(value);
    // Stores the new value before releasing the old one, so the slot never holds a dangling
    // pointer.
    Py_SETREF(slot, value);
    return 0;
}

int set_name(PyObject* self, PyObject* value, void*) {
    return set_str_attribute(as_function(self)->name, value, "__name__");
}

PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_function(self)->qualname); }

int set_qualname(PyObject* self, PyObject* value, void*) {
    return set_str_attribute(as_function(self)->qualname, value, "__qualname__");
}

PyObject* get_text_signature(PyObject* self, void*) { return Py_NewRef(as_function(self)->text_signature); }

// bind accepts every parameter by position, so there are no keyword-only defaults to report.
PyObject* get_kwdefaults(PyObject*, void*) { Py_RETURN_NONE; }

// As a Python function pickles and copies: by reference to its module and
// qualified name (pickle looks the name up in `__module__`).
PyObject* function_reduce(PyObject* self, PyObject*) { return Py_NewRef(as_function(self)->qualname); }

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The three offset entries are how a type made from a spec learns where its instances keep the
// vectorcall pointer, the attribute dict and the weak reference list; PyVectorcall_Call depends on
// the first of them.
PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(FunctionObject, doc), 0, nullptr},
    {"__defaults__", T_OBJECT, offsetof(FunctionObject, defaults), READONLY, nullptr},
    {"__globals__", T_OBJECT, offsetof(FunctionObject, globals), READONLY, nullptr},
    {"__builtins__", T_OBJECT, offsetof(FunctionObject, builtins), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakreflist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot function_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(function_descr_get)},
    {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
    {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
    {Py_tp_getset, function_getset},
    {Py_tp_members, function_members},
    {Py_tp_methods, function_methods},
    {0, nullptr},
};

// The method descriptor flag lets the interpreter call obj.method() without creating the bound
// method, which is valid because function_descr_get does nothing but bind. Instantiation from
// Python is disallowed, since only make_function sets def and the other fields a call reads.
PyType_Spec function_spec = {
    "zandrel.to_img.compiled_function",
    static_cast<int>(sizeof(FunctionObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
        Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

// "(self, pptx_path, slide_index, keyword)", with "=None" on defaults.
Ref text_signature_of(const FunctionDef& def) {
    std::string sig = "(";
    for (Py_ssize_t i = 0; i < def.nparams; ++i) {
        if (i != 0) {
            sig += ", ";
        }
        sig += def.params[i];
        // The same boundary as `required` in bind: with 4 parameters and 1 default, only index 3
        // gets "=None".
        if (i >= def.nparams - def.ndefaults) {
            sig += "=None";
        }
    }
    sig += ")";
    return check(PyUnicode_FromStringAndSize(sig.data(), static_cast<Py_ssize_t>(sig.size())));
}

// A tuple of `count` Nones: the defaults of the last parameters.
Ref nones(Py_ssize_t count) {
    Ref tuple = check(PyTuple_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(Py_None));
    }
    return tuple;
}

}  // namespace

Ref make_function_type(PyObject* module) { return check(PyType_FromModuleAndSpec(module, &function_spec, nullptr)); }

Ref make_function(PyObject* type, const FunctionDef& def, PyObject* globals) {
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
    // tp_alloc zeroes the fields, so if a later step throws, releasing self runs function_dealloc
    // on a partly filled object and the unset fields are skipped as null.
    Ref self = check(tp->tp_alloc(tp, 0));
    FunctionObject* f = as_function(self.get());
    f->vectorcall = function_vectorcall;
    f->def = &def;
    f->globals = Py_NewRef(globals);
    // The built-in names in force where the function is made, as `def` takes them.
    PyObject* builtins = PyEval_GetBuiltins();
    if (builtins == nullptr) {
        raise_error(PyExc_SystemError, "no built-in names to create a function with");
    }
    f->builtins = Py_NewRef(builtins);
    // Each release() hands the new reference over to the field, which function_clear or
    // function_dealloc later drops.
    f->name = check(PyUnicode_InternFromString(def.name)).release();
    f->qualname = (def.owner != nullptr ? check(PyUnicode_FromFormat("%s.%s", def.owner, def.name))
                                        : check(PyUnicode_FromString(def.name)))
                      .release();
    f->module = check(PyUnicode_FromString(kModuleName)).release();
    f->doc = def.doc != nullptr ? check(PyUnicode_FromString(def.doc)).release() : Py_NewRef(Py_None);
    f->defaults = def.ndefaults != 0 ? nones(def.ndefaults).release() : Py_NewRef(Py_None);
    // Interned so that the identity pass in find_parameter can succeed.
    f->param_names = interned_tuple(def.params, def.nparams).release();
    f->text_signature = text_signature_of(def).release();
    return self;
}

}  // namespace zandrel
