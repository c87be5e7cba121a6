// Conversion settings: the default configuration text and ToImgApp.__init__,
// which keeps the configuration's `config` section (an empty one when there
// is none) and reads each setting from it, in order, with its default. As
// plain Python: python_equivalent.ToImgApp.__init__.
#include "pipeline.hpp"

namespace zandrel {

const char kDefaultYamlContent[] =
    "config:\n"
    "  target_slides: \"all\"\n"
    "  search_keyword: \"crop_region\"\n"
    "  output_dir: \"./img\"\n"
    "  scale_width: 4800\n"
    "  padding: -40\n";

namespace {

const char* const kParams[] = {"self", "config_dict"};

// self.<key> = self.config.get(key, fallback)
void read_setting(PyObject* self, const Str& key, Obj fallback) {
    Ref config = load_attribute(self, Z_STR("config"));
    store_attribute(self, key, get(config.get(), key, fallback.get()).get());
}

// config_dict.get("config", {}); an exact dict that holds the key needs no
// fallback, so none is made.
Ref config_or_empty(PyObject* config_dict) {
    if (PyDict_CheckExact(config_dict)) {
        PyObject* found = PyDict_GetItemWithError(config_dict, Z_STR("config").get());
        if (found != nullptr) {
            return Ref::borrow(found);
        }
        if (PyErr_Occurred()) {
            throw_error();
        }
        return check(PyDict_New());
    }
    Ref empty = check(PyDict_New());
    return get(config_dict, Z_STR("config"), empty.get());
}

struct Setting {
    const Str& key;
    const Obj fallback;
};

constexpr std::size_t kSettings = 5;

// The settings read after `config`, in order, with their fallbacks.
const Setting (&settings())[kSettings] {
    static const Setting table[kSettings] = {
        {Z_STR("target_slides"), Z_STR("all")}, {Z_STR("search_keyword"), Z_STR("crop_region")},
        {Z_STR("output_dir"), Z_STR("./img")},  {Z_STR("scale_width"), Z_INT(4800)},
        {Z_STR("padding"), Z_INT(-40)},
    };
    return table;
}

Ref init(const Globals&, Args args) {
    PyObject* self = args[0];
    PyObject* config_dict = args[1];

    Ref config = config_or_empty(config_dict);
    store_attribute(self, Z_STR("config"), config.get());
    for (const Setting& setting : settings()) {
        read_setting(self, setting.key, setting.fallback);
    }
    return Ref::borrow(Py_None);
}

}  // namespace

const FunctionDef kToImgAppInit = function_def("__init__", kToImgApp, nullptr, kParams, init);

}  // namespace zandrel
