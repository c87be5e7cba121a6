/*
 * Forwards logging, file choice and YAML work to the Python objects `app_logging` and `fileIO`,
 * which each call looks up in the module's globals by name. Results come back as new handles, and
 * a Python failure leaves as a C++ exception. Where an argument has to be made or fetched first, a
 * Method is built before it, so that lookups and errors occur in the order Python would evaluate
 * the same call.
 */
#include "hollex.hpp"

namespace zandrel::hollex {

namespace {

// A new list of the texts, as the literal [".yaml", ".yml"] makes one.
Ref list_of(std::initializer_list<Obj> items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (const Obj& element : items) {
        // PyList_SET_ITEM takes over a reference, while `items` only lends its own, hence the new
        // one. Nothing can fail between creating the list and filling its last slot.
        PyList_SET_ITEM(list.get(), i++, Py_NewRef(element.get()));
    }
    return list;
}

}  // namespace

Ref lazy_logger(const Globals& g) {
    return call_method(g[Z_STR("app_logging")].get(), Z_STR("lazy_logger"), {Z_STR("ToImg")});
}

void setup_logging(const Globals& g, bool debug) {
    call_method(g[Z_STR("app_logging")].get(), Z_STR("setup_logging"), {Z_STR("Zandrel")}, Z_KEYWORDS("debug", "file"),
                {debug ? Py_True : Py_False, Py_None});
}

void info(PyObject* logger, const Str& line) { call_method(logger, Z_STR("info"), {line}); }

void warning(PyObject* logger, const Str& line) { call_method(logger, Z_STR("warning"), {line}); }

Ref scan_and_select_presentation(const Globals& g) {
    // Found before the list is made and `log` is read: if `fileIO` lacks the function, that error
    // comes first.
    Method method(g[Z_STR("fileIO")].get(), Z_STR("scan_and_select_files"));
    Ref extensions = list_of({Z_STR(".pptx")});
    Ref logger = g[Z_STR("log")];
    return method({Z_STR("./")}, Z_KEYWORDS("extensions", "recursive", "label", "logger"),
                  {extensions, Py_False, Z_STR("簡報檔案"), logger});
}

Ref find_config_files(const Globals& g) {
    Method method(g[Z_STR("fileIO")].get(), Z_STR("find_files_with_extensions"));
    Ref extensions = list_of({Z_STR(".yaml"), Z_STR(".yml")});
    return method({Z_STR("./")}, Z_KEYWORDS("extensions", "recursive", "prefix"),
                  {extensions, Py_False, Z_STR("config")});
}

Ref interactive_select_files(const Globals& g, PyObject* files, PyObject* names) {
    return call_method(g[Z_STR("fileIO")].get(), Z_STR("interactive_select_files"), {files, names},
                       Z_KEYWORDS("extension"), {Z_STR("")});
}

Ref save_yaml_template(const Globals& g) {
    Method method(g[Z_STR("fileIO")].get(), Z_STR("save_yaml_template"));
    // Read at the time of the call, so a value rebound in the module's globals is the one written.
    Ref content = g[Z_STR("DEFAULT_YAML_CONTENT")];
    return method({content, Z_STR("config_to_img_template.yaml")});
}

Ref load_yaml_string(const Globals& g) {
    Method method(g[Z_STR("fileIO")].get(), Z_STR("load_yaml_string"));
    Ref content = g[Z_STR("DEFAULT_YAML_CONTENT")];
    return method({content}, Z_KEYWORDS("label"), {Z_STR("預設設定")});
}

Ref load_yaml_config(const Globals& g, PyObject* path) {
    return call_method(g[Z_STR("fileIO")].get(), Z_STR("load_yaml_config"), {path});
}

}  // namespace zandrel::hollex
