#include "hollex.hpp"

namespace zandrel::hollex {

namespace {

Ref list_of(std::initializer_list<const char*> items) {
    Ref list = check(PyList_New(0));
    for (const char* s : items) {
        Ref value = text(s);
        check_status(PyList_Append(list.get(), value.get()));
    }
    return list;
}

}  // namespace

Ref lazy_logger(const Globals& g, const char* name) {
    Ref app_logging = g["app_logging"];
    Ref logger_name = text(name);
    return call_method(app_logging.get(), "lazy_logger", {logger_name.get()});
}

void setup_logging(const Globals& g, bool debug) {
    Ref app_logging = g["app_logging"];
    Ref app_name = text("Zandrel");
    call_method(app_logging.get(), "setup_logging", {app_name.get()},
                {{"debug", debug ? Py_True : Py_False}, {"file", Py_None}});
}

void info(PyObject* logger, const Ref& line) { call_method(logger, "info", {line.get()}); }

void warning(PyObject* logger, const Ref& line) { call_method(logger, "warning", {line.get()}); }

void error(PyObject* logger, const Ref& line) { call_method(logger, "error", {line.get()}); }

Ref scan_and_select_presentation(const Globals& g, PyObject* logger) {
    Ref file_io = g["fileIO"];
    Ref directory = text("./");
    Ref extensions = list_of({".pptx"});
    Ref label = text("簡報檔案");
    return call_method(file_io.get(), "scan_and_select_files", {directory.get()},
                       {{"extensions", extensions.get()},
                        {"recursive", Py_False},
                        {"label", label.get()},
                        {"logger", logger}});
}

Ref find_config_files(const Globals& g) {
    Ref file_io = g["fileIO"];
    Ref directory = text("./");
    Ref extensions = list_of({".yaml", ".yml"});
    Ref prefix = text("config");
    return call_method(file_io.get(), "find_files_with_extensions", {directory.get()},
                       {{"extensions", extensions.get()}, {"recursive", Py_False}, {"prefix", prefix.get()}});
}

Ref interactive_select_files(const Globals& g, PyObject* files, PyObject* names) {
    Ref file_io = g["fileIO"];
    Ref extension = text("");
    return call_method(file_io.get(), "interactive_select_files", {files, names},
                       {{"extension", extension.get()}});
}

Ref save_yaml_template(const Globals& g, PyObject* content, const char* file_name) {
    Ref file_io = g["fileIO"];
    Ref name = text(file_name);
    return call_method(file_io.get(), "save_yaml_template", {content, name.get()});
}

Ref load_yaml_string(const Globals& g, PyObject* content, const char* label) {
    Ref file_io = g["fileIO"];
    Ref label_text = text(label);
    return call_method(file_io.get(), "load_yaml_string", {content}, {{"label", label_text.get()}});
}

Ref load_yaml_config(const Globals& g, PyObject* path) {
    Ref file_io = g["fileIO"];
    return call_method(file_io.get(), "load_yaml_config", {path});
}

void setup_output_dir(const Globals& g, PyObject* output_dir, PyObject* logger) {
    Ref file_io = g["fileIO"];
    call_method(file_io.get(), "setup_output_dir", {output_dir}, {{"logger", logger}});
}

void save_local_file_content(const Globals& g, const char* path, PyObject* content, const char* label,
                             PyObject* logger) {
    Ref file_io = g["fileIO"];
    Ref path_text = text(path);
    Ref label_text = text(label);
    call_method(file_io.get(), "save_local_file_content", {path_text.get(), content},
                {{"label", label_text.get()}, {"logger", logger}});
}

}  // namespace zandrel::hollex
