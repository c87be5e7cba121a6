#include "function.hpp"

#include <structmember.h>

#include <cstddef>
#include <vector>

namespace zandrel {

const char kModuleName[] = "zandrel.to_img";

Ref Globals::operator[](const char* name) const {
    Ref key = check(PyUnicode_InternFromString(name));
    PyObject* value = PyDict_GetItemWithError(dict_, key.get());
    if (value == nullptr && !PyErr_Occurred()) {
        PyObject* builtins = builtins_ != nullptr ? builtins_ : PyEval_GetBuiltins();
        if (builtins != nullptr) {
            value = PyDict_GetItemWithError(builtins, key.get());
        }
    }
    if (value != nullptr) {
        return Ref::borrow(value);
    }
    if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", key.get());
        PyException error;
        // Like the interpreter, the error carries the missing name.
        PyObject_SetAttrString(error.value(), "name", key.get());
        PyErr_Clear();
        throw error;
    }
    throw_error();
}

namespace {

struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionSpec* spec;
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

[[noreturn]] void missing_arguments(FunctionObject* f, PyObject** bound, Py_ssize_t required) {
    Ref names = check(PyList_New(0));
    for (Py_ssize_t i = 0; i < required; ++i) {
        if (bound[i] == nullptr) {
            Ref repr = check(PyObject_Repr(PyTuple_GET_ITEM(f->param_names, i)));
            check_status(PyList_Append(names.get(), repr.get()));
        }
    }
    Py_ssize_t count = PyList_GET_SIZE(names.get());
    Ref joined;
    if (count == 1) {
        joined = Ref::borrow(PyList_GET_ITEM(names.get(), 0));
    } else if (count == 2) {
        joined = check(PyUnicode_FromFormat("%U and %U", PyList_GET_ITEM(names.get(), 0),
                                            PyList_GET_ITEM(names.get(), 1)));
    } else {
        Ref tail = check(PyUnicode_FromFormat(", %U, and %U", PyList_GET_ITEM(names.get(), count - 2),
                                              PyList_GET_ITEM(names.get(), count - 1)));
        check_status(PyList_SetSlice(names.get(), count - 2, count, nullptr));
        Ref comma = text(", ");
        Ref head = check(PyUnicode_Join(comma.get(), names.get()));
        joined = check(PyUnicode_Concat(head.get(), tail.get()));
    }
    PyErr_Format(PyExc_TypeError, "%U() missing %i required positional argument%s: %U", f->qualname,
                 static_cast<int>(count), count == 1 ? "" : "s", joined.get());
    throw_error();
}

[[noreturn]] void too_many_positional(FunctionObject* f, Py_ssize_t given) {
    Py_ssize_t total = f->spec->nparams;
    Py_ssize_t ndefaults = f->spec->ndefaults;
    Ref sig;
    bool plural;
    if (ndefaults != 0) {
        plural = true;
        sig = check(PyUnicode_FromFormat("from %zd to %zd", total - ndefaults, total));
    } else {
        plural = total != 1;
        sig = check(PyUnicode_FromFormat("%zd", total));
    }
    PyErr_Format(PyExc_TypeError, "%U() takes %U positional argument%s but %zd %s given", f->qualname,
                 sig.get(), plural ? "s" : "", given, given == 1 ? "was" : "were");
    throw_error();
}

Py_ssize_t find_parameter(FunctionObject* f, PyObject* keyword) {
    Py_ssize_t n = f->spec->nparams;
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

void bind(FunctionObject* f, PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** bound) {
    const Py_ssize_t total = f->spec->nparams;
    const Py_ssize_t given = PyVectorcall_NARGS(nargsf);
    for (Py_ssize_t i = 0; i < given && i < total; ++i) {
        bound[i] = args[i];
    }
    if (kwnames != nullptr) {
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
            if (!PyUnicode_Check(keyword)) {
                PyErr_Format(PyExc_TypeError, "%U() keywords must be strings", f->qualname);
                throw_error();
            }
            Py_ssize_t j = find_parameter(f, keyword);
            if (j < 0) {
                PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'", f->qualname,
                             keyword);
                throw_error();
            }
            if (bound[j] != nullptr) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'", f->qualname,
                             keyword);
                throw_error();
            }
            bound[j] = args[given + k];
        }
    }
    if (given > total) {
        too_many_positional(f, given);
    }
    const Py_ssize_t required = total - f->spec->ndefaults;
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
        std::vector<PyObject*> bound(static_cast<size_t>(f->spec->nparams), nullptr);
        bind(f, args, nargsf, kwnames, bound.data());
        if (Py_EnterRecursiveCall(" while calling a Python object") != 0) {
            throw_error();
        }
        struct LeaveRecursion {
            ~LeaveRecursion() { Py_LeaveRecursiveCall(); }
        } leave;
        // The function keeps its globals alive while it runs, even if it
        // rebinds or drops itself from them.
        Ref keep_self = Ref::borrow(self);
        Ref keep_globals = Ref::borrow(f->globals);
        Ref keep_builtins = Ref::borrow(f->builtins);
        Ref result = f->spec->body(Globals(f->globals, f->builtins), bound.data());
        return result.release();
    });
}

// ---- the type's slots --------------------------------------------------

PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) {
        return Py_NewRef(self);
    }
    return PyMethod_New(self, obj);
}

PyObject* function_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_function(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->globals);
    Py_VISIT(f->builtins);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->defaults);
    Py_VISIT(f->param_names);
    Py_VISIT(f->text_signature);
    Py_VISIT(f->dict);
    return 0;
}

int function_clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->builtins);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->param_names);
    Py_CLEAR(f->text_signature);
    Py_CLEAR(f->dict);
    return 0;
}

void function_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_function(self)->weakreflist != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    function_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }

int set_str_attribute(PyObject*& slot, PyObject* value, const char* what) {
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_INCREF(value);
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

PyObject* get_kwdefaults(PyObject*, void*) { Py_RETURN_NONE; }

PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__text_signature__", get_text_signature, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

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
    {0, nullptr},
};

PyType_Spec function_spec = {
    "zandrel.to_img.compiled_function",
    static_cast<int>(sizeof(FunctionObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
        Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

// "(self, pptx_path, slide_index, keyword)", with "=None" on defaults.
Ref text_signature_of(const FunctionSpec& spec) {
    std::string sig = "(";
    for (Py_ssize_t i = 0; i < spec.nparams; ++i) {
        if (i != 0) {
            sig += ", ";
        }
        sig += spec.params[i];
        if (i >= spec.nparams - spec.ndefaults) {
            sig += "=None";
        }
    }
    sig += ")";
    return text(sig);
}

}  // namespace

Ref make_function_type(PyObject* module) {
    return check(PyType_FromModuleAndSpec(module, &function_spec, nullptr));
}

Ref make_function(PyObject* type, const FunctionSpec& spec, PyObject* globals) {
    PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
    Ref self = check(tp->tp_alloc(tp, 0));
    FunctionObject* f = as_function(self.get());
    f->vectorcall = function_vectorcall;
    f->spec = &spec;
    f->globals = Py_NewRef(globals);
    // The built-in names in force where the function is made, as `def` takes them.
    PyObject* builtins = PyEval_GetBuiltins();
    if (builtins == nullptr) {
        if (!PyErr_Occurred()) {
            PyErr_SetString(PyExc_SystemError, "no built-in names to create a function with");
        }
        throw_error();
    }
    f->builtins = Py_NewRef(builtins);
    f->name = check(PyUnicode_InternFromString(spec.name)).release();
    f->qualname = text(spec.qualname).release();
    f->module = text(kModuleName).release();
    f->doc = spec.doc != nullptr ? text(spec.doc).release() : Py_NewRef(Py_None);
    if (spec.ndefaults != 0) {
        Ref defaults = check(PyTuple_New(spec.ndefaults));
        for (Py_ssize_t i = 0; i < spec.ndefaults; ++i) {
            PyTuple_SET_ITEM(defaults.get(), i, Py_NewRef(Py_None));
        }
        f->defaults = defaults.release();
    } else {
        f->defaults = Py_NewRef(Py_None);
    }
    Ref names = check(PyTuple_New(spec.nparams));
    for (Py_ssize_t i = 0; i < spec.nparams; ++i) {
        PyObject* name = PyUnicode_InternFromString(spec.params[i]);
        if (name == nullptr) {
            throw_error();
        }
        PyTuple_SET_ITEM(names.get(), i, name);
    }
    f->param_names = names.release();
    f->text_signature = text_signature_of(spec).release();
    return self;
}

}  // namespace zandrel
