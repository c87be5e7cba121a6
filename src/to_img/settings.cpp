// Conversion settings: the default configuration text and ToImgApp.__init__.
//
//     class ToImgApp:
//         def __init__(self, config_dict):
//             self.config = config_dict.get("config", {})
//             self.target_slides = self.config.get("target_slides", "all")
//             self.search_keyword = self.config.get("search_keyword", "crop_region")
//             self.output_dir = self.config.get("output_dir", "./img")
//             self.scale_width = self.config.get("scale_width", 4800)
//             self.padding = self.config.get("padding", -40)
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
    Ref config = getattr(self, Z_STR("config"));
    setattr(self, key, get(config.get(), key, fallback).get());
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
    return get(config_dict, Z_STR("config"), empty);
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

#if PY_VERSION_HEX >= 0x030C0000
// Whether every attribute __init__ stores is, on instances of `type`, a plain
// entry of the instance dict: the generic attribute lookup and assignment,
// an instance dict, and none of the names anywhere on the type. Remembered
// for the type's version, as the interpreter's attribute caches are.
bool plain_attributes(PyTypeObject* type) {
    static unsigned int known_version = 0;
    static bool known_plain = false;
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) || type->tp_version_tag == 0) {
        return false;
    }
    if (type->tp_version_tag != known_version) {
        bool plain = type->tp_getattro == PyObject_GenericGetAttr && type->tp_setattro == PyObject_GenericSetAttr &&
                     (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) || type->tp_dictoffset != 0) &&
                     Z_STR("config").lookup_in_mro(type) == nullptr;
        for (const Setting& setting : settings()) {
            plain = plain && setting.key.lookup_in_mro(type) == nullptr;
        }
        known_version = type->tp_version_tag;
        known_plain = plain;
    }
    return known_plain;
}

// Which setting exact str `key` is the key of, compared as a dict compares
// two strs, or kSettings for none.
std::size_t setting_of(const Setting (&table)[kSettings], PyObject* key) {
    for (std::size_t i = 0; i < kSettings; ++i) {
        if (key == table[i].key.get()) {
            return i;
        }
    }
    const Py_hash_t hash = PyObject_Hash(key);  // a str's own, kept in it
    for (std::size_t i = 0; i < kSettings; ++i) {
        PyObject* name = table[i].key.get();
        if (hash == PyObject_Hash(name) && PyUnicode_Compare(key, name) == 0) {
            return i;
        }
    }
    return kSettings;
}

// What config.get(key, fallback) gives for each setting, read in one pass
// over `config` when it is a small exact dict whose keys are all exact strs:
// then no key's comparison is Python code. False (nothing read) otherwise.
bool read_plain_dict(PyObject* config, const Setting (&table)[kSettings], PyObject* (&values)[kSettings]) {
    constexpr Py_ssize_t kMostKeys = 32;
    if (!PyDict_CheckExact(config) || PyDict_GET_SIZE(config) > kMostKeys) {
        return false;
    }
    for (std::size_t i = 0; i < kSettings; ++i) {
        values[i] = table[i].fallback.get();
    }
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(config, &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key)) {
            return false;
        }
        const std::size_t i = setting_of(table, key);
        if (i < kSettings) {
            values[i] = value;
        }
    }
    return true;
}

// The common case, a new instance of a plain class given a plain dict, done
// as dict operations on the new, empty instance dict. None of them runs
// Python code (from 3.12 the collector runs only between bytecodes; no dict
// here has a key whose comparison is Python code; no stored value replaces
// another), so nothing can change `self` or `config` in between, and each
// `self.config` read is the `config` just stored.
bool init_fresh(PyObject* self, PyObject* config) {
    const Setting(&table)[kSettings] = settings();
    PyObject* values[kSettings];
    if (!plain_attributes(Py_TYPE(self)) || !read_plain_dict(config, table, values)) {
        return false;
    }
    Ref dict = check(PyObject_GenericGetDict(self, nullptr));
    if (!PyDict_CheckExact(dict.get()) || PyDict_GET_SIZE(dict.get()) != 0 || dict.get() == config) {
        return false;
    }
    check_status(PyDict_SetItem(dict.get(), Z_STR("config").get(), config));
    for (std::size_t i = 0; i < kSettings; ++i) {
        check_status(PyDict_SetItem(dict.get(), table[i].key.get(), values[i]));
    }
    return true;
}
#endif

Ref init(const Globals&, Args args) {
    PyObject* self = args[0];
    PyObject* config_dict = args[1];

    Ref config = config_or_empty(config_dict);
#if PY_VERSION_HEX >= 0x030C0000
    if (init_fresh(self, config.get())) {
        return Ref::borrow(Py_None);
    }
#endif
    setattr(self, Z_STR("config"), config.get());
    for (const Setting& setting : settings()) {
        read_setting(self, setting.key, setting.fallback);
    }
    return Ref::borrow(Py_None);
}

}  // namespace

const FunctionDef kToImgAppInit = function_def("__init__", kToImgApp, nullptr, kParams, init);

}  // namespace zandrel
