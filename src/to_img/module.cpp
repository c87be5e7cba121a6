// The module `zandrel.to_img`: multi-phase initialisation, the main-interpreter
// and one-initialisation guards, and the import-time set-up that binds the
// public names.
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

// The module object, once its set-up has started. It is kept by a raw
// pointer holding a strong reference that is never released: it must stay
// valid for every later import in the process, and a C++ handle released at
// exit would run Py_DECREF after the interpreter has been finalised. Only
// the main interpreter loads the module (create_module), so one record
// serves the process.
PyObject* g_module = nullptr;  // strong reference, kept for the process

const Str kModuleNameText(kModuleName);

void bind(PyObject* module, const Str& name, const Ref& value) {
    check_status(PyDict_SetItem(PyModule_GetDict(module), name.get(), value.get()));
}

// The attribute, or an empty Ref when the object has none.
Ref optional_attribute(PyObject* obj, const Str& name) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* value = nullptr;
    check_status(PyObject_GetOptionalAttr(obj, name.get(), &value));
    return Ref::steal(value);
#else
    Ref value = Ref::steal(PyObject_GetAttr(obj, name.get()));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            throw_error();
        }
        PyErr_Clear();  // no such attribute: that is the answer
    }
    return value;
#endif
}

// `from package import name`, failing as the interpreter does when the
// package has no such attribute.
Ref import_from(PyObject* globals, const char* package, const Str& name) {
    Ref fromlist = check(PyTuple_Pack(1, name.get()));
    Ref imported = check(PyImport_ImportModuleLevel(package, globals, nullptr, fromlist.get(), 0));
    Ref value = optional_attribute(imported.get(), name);
    if (value) {
        return value;
    }
    Ref location = PyModule_Check(imported.get()) ? optional_attribute(imported.get(), Z_STR("__file__")) : Ref();
    if (location && PyUnicode_Check(location.get())) {
        PyErr_Format(PyExc_ImportError, "cannot import name '%U' from '%s' (%S)", name.get(), package, location.get());
    } else {
        location = Ref();
        PyErr_Format(PyExc_ImportError, "cannot import name '%U' from '%s' (unknown location)", name.get(), package);
    }
    PyException error;
    setattr(error.value(), Z_STR("name"), check(PyUnicode_FromString(package)).get());
    if (location) {
        setattr(error.value(), Z_STR("path"), location.get());
    }
    throw error;
}

// `import package.sub`, which binds the top-level package.
Ref import_top_level(PyObject* globals, const char* dotted) {
    return check(PyImport_ImportModuleLevel(dotted, globals, nullptr, nullptr, 0));
}

// Both console streams speak UTF-8 afterwards; a stream already in UTF-8 (in
// any letter case) is left alone. The stream is fetched afresh for the call.
void switch_streams_to_utf8(const Globals& g) {
    for (const Str* name : {&Z_STR("stdout"), &Z_STR("stderr")}) {
        Ref stream = getattr(g[Z_STR("sys")].get(), *name);
        Ref encoding = getattr(stream.get(), Z_STR("encoding"));
        Ref lowered = call_method(encoding.get(), Z_STR("lower"));
        if (check_status(PyObject_RichCompareBool(lowered.get(), Z_STR("utf-8").get(), Py_NE))) {
            Ref again = getattr(g[Z_STR("sys")].get(), *name);
            call_method(again.get(), Z_STR("reconfigure"), {}, Z_KEYWORDS("encoding"), {Z_STR("utf-8")});
        }
    }
}

Ref make_class(PyObject* function_type, PyObject* globals) {
    Ref ns = check(PyDict_New());
    check_status(PyDict_SetItem(ns.get(), Z_STR("__module__").get(), kModuleNameText.get()));
    check_status(PyDict_SetItem(ns.get(), Z_STR("__qualname__").get(), Z_STR("ToImgApp").get()));
    for (const FunctionDef* def :
         {&kToImgAppInit, &kParseSlideIndices, &kGetTargetShapesBboxRatios, &kExportSlidesToHighResPng, &kRun}) {
        Ref method = make_function(function_type, *def, globals);
        check_status(PyDict_SetItemString(ns.get(), def->name, method.get()));
    }
    Ref bases = check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(&PyBaseObject_Type)));
    return call(reinterpret_cast<PyObject*>(&PyType_Type), {Z_STR("ToImgApp"), bases, ns});
}

void set_up(PyObject* module) {
    PyObject* globals = PyModule_GetDict(module);
    Globals g(globals);

    bind(module, Z_STR("os"), check(PyImport_ImportModule("os")));
    bind(module, Z_STR("sys"), check(PyImport_ImportModule("sys")));
    bind(module, Z_STR("Path"), import_from(globals, "pathlib", Z_STR("Path")));
    bind(module, Z_STR("click"), check(PyImport_ImportModule("click")));
    bind(module, Z_STR("comtypes"), import_top_level(globals, "comtypes.client"));
    bind(module, Z_STR("Presentation"), import_from(globals, "pptx", Z_STR("Presentation")));
    bind(module, Z_STR("Image"), import_from(globals, "PIL", Z_STR("Image")));

    switch_streams_to_utf8(g);

    bind(module, Z_STR("app_logging"), import_from(globals, "hollex", Z_STR("app_logging")));
    bind(module, Z_STR("fileIO"), import_from(globals, "hollex", Z_STR("fileIO")));
    bind(module, Z_STR("log"), hollex::lazy_logger(g));

    Ref function_type = make_function_type(module);
    bind(module, Z_STR("crop_slide_targets"), make_function(function_type.get(), kCropSlideTargets, globals));
    bind(module, Z_STR("generate_preview_content"),
         make_function(function_type.get(), kGeneratePreviewContent, globals));
    bind(module, Z_STR("DEFAULT_YAML_CONTENT"), check(PyUnicode_FromString(kDefaultYamlContent)));
    bind(module, Z_STR("ToImgApp"), make_class(function_type.get(), globals));
    Ref command_function = make_function(function_type.get(), kCmdToImg, globals);
    bind(module, Z_STR("cmd_to_img"), declare_command(g, command_function.get()));

    // Run as the main program: set up logging and hand the process
    // arguments to the command.
    Ref module_name = getattr(module, Z_STR("__name__"));
    if (check_status(PyObject_RichCompareBool(module_name.get(), Z_STR("__main__").get(), Py_EQ))) {
        hollex::setup_logging(g, false);
        call(g[Z_STR("cmd_to_img")].get());
    }
}

// ---- the two slots -------------------------------------------------------

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    return boundary<PyObject*>(nullptr, [&]() -> PyObject* {
        // The names, caches and the module record below live for the
        // process, outside any interpreter's state: the module belongs to
        // the main interpreter. (The slot Py_mod_multiple_interpreters has
        // the interpreter refuse isolated subinterpreters itself; legacy
        // ones, which it lets through, are refused here.) A refused import
        // leaves nothing behind.
        if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
            raise_error(
                PyExc_ImportError,
                "Interpreter change detected - this module can only be loaded into one interpreter per process.");
        }
        if (g_module != nullptr) {
            return Py_NewRef(g_module);
        }

        Ref name = getattr(spec, Z_STR("name"));
        Ref module = check(PyModule_NewObject(name.get()));
        // What the import system would copy from the ModuleSpec itself.
        struct {
            const Str& spec_attr;
            const Str& module_attr;
        } const copies[] = {
            {Z_STR("loader"), Z_STR("__loader__")},
            {Z_STR("origin"), Z_STR("__file__")},
            {Z_STR("parent"), Z_STR("__package__")},
            {Z_STR("submodule_search_locations"), Z_STR("__path__")},
        };
        for (const auto& copy : copies) {
            Ref value = optional_attribute(spec, copy.spec_attr);
            if (value && value.get() != Py_None) {
                setattr(module.get(), copy.module_attr, value.get());
            }
        }
        return module.release();
    });
}

int exec_module(PyObject* module) {
    return boundary<int>(-1, [&]() -> int {
        if (g_module == module) {
            return 0;  // this module is already set up
        }
        if (g_module != nullptr) {
            raise_error(PyExc_RuntimeError,
                        "Module 'to_img' has already been imported. Re-initialisation is not supported.");
        }
        g_module = Py_NewRef(module);
        try {
            set_up(module);
        } catch (...) {
            // A failed set-up leaves nothing behind: the next import starts over.
            Py_CLEAR(g_module);
            throw;
        }
        return 0;
    });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "to_img",
    nullptr,  // no documentation text
    0,        // no per-module state
    nullptr,  // no method table
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace zandrel

PyMODINIT_FUNC PyInit_to_img(void) { return PyModuleDef_Init(&zandrel::module_def); }
