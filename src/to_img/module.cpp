// The module `zandrel.to_img`: multi-phase initialisation, the one-interpreter
// and one-initialisation guards, and the import-time set-up that binds the
// public names.
#include "hollex.hpp"
#include "pipeline.hpp"

#include <cstdint>

namespace zandrel {

namespace {

// The process-wide record: the interpreter that loaded the module and, once
// its set-up has started, the module object.
struct LoadRecord {
    bool has_interpreter = false;
    int64_t interpreter_id = 0;
    PyObject* module = nullptr;  // strong reference
};
LoadRecord g_record;

void bind(PyObject* module, const char* name, const Ref& value) {
    Ref key = check(PyUnicode_InternFromString(name));
    check_status(PyDict_SetItem(PyModule_GetDict(module), key.get(), value.get()));
}

// `from package import name`, failing as the interpreter does when the
// package has no such attribute.
Ref import_from(PyObject* globals, const char* package, const char* name) {
    Ref fromlist = check(Py_BuildValue("(s)", name));
    Ref imported = check(PyImport_ImportModuleLevel(package, globals, nullptr, fromlist.get(), 0));
    Ref value = Ref::steal(PyObject_GetAttrString(imported.get(), name));
    if (value) {
        return value;
    }
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
        throw_error();
    }
    PyErr_Clear();
    Ref location = Ref::steal(PyModule_Check(imported.get()) ? PyModule_GetFilenameObject(imported.get()) : nullptr);
    if (location) {
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s' (%S)", name, package, location.get());
    } else {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s' (unknown location)", name, package);
    }
    PyException error;
    PyObject_SetAttrString(error.value(), "name", text(package).get());
    if (location) {
        PyObject_SetAttrString(error.value(), "path", location.get());
    }
    PyErr_Clear();
    throw error;
}

// `import package.sub`, which binds the top-level package.
Ref import_top_level(PyObject* globals, const char* dotted) {
    return check(PyImport_ImportModuleLevel(dotted, globals, nullptr, nullptr, 0));
}

// Both console streams speak UTF-8 afterwards; a stream already in UTF-8 (in
// any letter case) is left alone.
void switch_streams_to_utf8(const Globals& g) {
    for (const char* name : {"stdout", "stderr"}) {
        Ref stream = getattr(g["sys"].get(), name);
        Ref encoding = getattr(stream.get(), "encoding");
        Ref lowered = call_method(encoding.get(), "lower");
        Ref utf8 = text("utf-8");
        if (check_status(PyObject_RichCompareBool(lowered.get(), utf8.get(), Py_NE))) {
            Ref again = getattr(g["sys"].get(), name);
            call_method(again.get(), "reconfigure", {}, {{"encoding", utf8.get()}});
        }
    }
}

Ref make_class(PyObject* function_type, PyObject* globals) {
    Ref ns = check(PyDict_New());
    check_status(PyDict_SetItemString(ns.get(), "__module__", text(kModuleName).get()));
    check_status(PyDict_SetItemString(ns.get(), "__qualname__", text("ToImgApp").get()));
    for (const FunctionSpec* spec : {&kToImgAppInit, &kParseSlideIndices, &kGetTargetShapesBboxRatios,
                                     &kExportSlidesToHighResPng, &kRun}) {
        Ref method = make_function(function_type, *spec, globals);
        check_status(PyDict_SetItemString(ns.get(), spec->name, method.get()));
    }
    Ref name = text("ToImgApp");
    Ref bases = check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(&PyBaseObject_Type)));
    return call(reinterpret_cast<PyObject*>(&PyType_Type), {name.get(), bases.get(), ns.get()});
}

void set_up(PyObject* module) {
    PyObject* globals = PyModule_GetDict(module);
    Globals g(globals);

    bind(module, "os", check(PyImport_ImportModule("os")));
    bind(module, "sys", check(PyImport_ImportModule("sys")));
    bind(module, "Path", import_from(globals, "pathlib", "Path"));
    bind(module, "click", check(PyImport_ImportModule("click")));
    bind(module, "comtypes", import_top_level(globals, "comtypes.client"));
    bind(module, "Presentation", import_from(globals, "pptx", "Presentation"));
    bind(module, "Image", import_from(globals, "PIL", "Image"));

    switch_streams_to_utf8(g);

    bind(module, "app_logging", import_from(globals, "hollex", "app_logging"));
    bind(module, "fileIO", import_from(globals, "hollex", "fileIO"));
    bind(module, "log", hollex::lazy_logger(g, "ToImg"));

    Ref function_type = make_function_type(module);
    bind(module, "crop_slide_targets", make_function(function_type.get(), kCropSlideTargets, globals));
    bind(module, "generate_preview_content", make_function(function_type.get(), kGeneratePreviewContent, globals));
    bind(module, "DEFAULT_YAML_CONTENT", text(kDefaultYamlContent));
    bind(module, "ToImgApp", make_class(function_type.get(), globals));
    Ref command_function = make_function(function_type.get(), kCmdToImg, globals);
    bind(module, "cmd_to_img", declare_command(g, command_function.get()));

    // Run as the main program: set up logging and hand the process
    // arguments to the command.
    Ref module_name = getattr(module, "__name__");
    Ref main_name = text("__main__");
    if (check_status(PyObject_RichCompareBool(module_name.get(), main_name.get(), Py_EQ))) {
        hollex::setup_logging(g, false);
        call(g["cmd_to_img"].get());
    }
}

// ---- the two slots -------------------------------------------------------

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    return boundary<PyObject*>(nullptr, [&]() -> PyObject* {
        int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id < 0) {
            throw_error();
        }
        if (g_record.has_interpreter && g_record.interpreter_id != id) {
            throw_error(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one interpreter per "
                        "process.");
        }
        g_record.has_interpreter = true;
        g_record.interpreter_id = id;

        if (g_record.module != nullptr) {
            return Py_NewRef(g_record.module);
        }

        Ref name = getattr(spec, "name");
        Ref module = check(PyModule_NewObject(name.get()));
        // What the import system would copy from the ModuleSpec itself.
        struct {
            const char* spec_attr;
            const char* module_attr;
        } const copies[] = {
            {"loader", "__loader__"},
            {"origin", "__file__"},
            {"parent", "__package__"},
            {"submodule_search_locations", "__path__"},
        };
        for (const auto& copy : copies) {
            Ref value = Ref::steal(PyObject_GetAttrString(spec, copy.spec_attr));
            if (!value) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
                    throw_error();
                }
                PyErr_Clear();
                continue;
            }
            if (value.get() != Py_None) {
                setattr(module.get(), copy.module_attr, value.get());
            }
        }
        return module.release();
    });
}

int exec_module(PyObject* module) {
    return boundary<int>(-1, [&]() -> int {
        if (g_record.module == module) {
            return 0;  // this module is already set up
        }
        if (g_record.module != nullptr) {
            throw_error(PyExc_RuntimeError,
                        "Module 'to_img' has already been imported. Re-initialisation is not supported.");
        }
        g_record.module = Py_NewRef(module);
        try {
            set_up(module);
        } catch (...) {
            // A failed set-up leaves nothing behind: the next import starts over.
            Py_CLEAR(g_record.module);
            throw;
        }
        return 0;
    });
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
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
