// The lookups that remember something between calls: attribute reads that
// find a slot, global names, and the built-in functions confirmed to be the
// interpreter's own. Each memory is read only under the rule written beside
// it; Python code can change what a lookup finds, never what a remembered
// answer is checked against.
#include "pyref.hpp"

#include <cstring>

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
#endif

namespace zandrel {

// ---- attribute reads: slots ------------------------------------------------

namespace {

#if PY_VERSION_HEX >= 0x030C0000
constexpr int kObjectField = Py_T_OBJECT_EX;
constexpr int kReadOnly = Py_READONLY;
#else
constexpr int kObjectField = T_OBJECT_EX;
constexpr int kReadOnly = READONLY;
#endif

bool has_valid_version(PyTypeObject* type) noexcept {
    return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag != 0;
}

// Learns where `type` keeps `name`, made before the attribute is read (the
// type is alive then: the object being read holds it), as the interpreter's
// specialiser classifies an attribute load. It is a slot this module reads
// directly when, as for the interpreter's LOAD_ATTR_SLOT:
//  - the type reads attributes generically (no __getattribute__, no
//    __getattr__), so the member descriptor, a data descriptor, decides;
//  - what the MRO holds under the name is exactly a member descriptor of an
//    object field, without an audit hook on reading;
//  - the descriptor applies to the type: its own type is the type or one of
//    its bases. A descriptor borrowed from another class (`config =
//    Donor.config`) does not apply, and Python raises TypeError for it; the
//    generic read is left to do so.
// The type's version is read before the MRO is searched and checked after:
// a search that ran code changing the type (a key's __eq__ in a class dict)
// leaves nothing learnt.
void learn_slot(SlotCache& cache, PyTypeObject* type, PyObject* name) {
    cache = SlotCache{};
    // Held while the MRO is searched: code run then may change the object's
    // class and let this one go.
    Ref keep = Ref::borrow(reinterpret_cast<PyObject*>(type));
    if (type->tp_getattro != PyObject_GenericGetAttr) {
        return;
    }
#if PY_VERSION_HEX >= 0x030C0000
    if (!PyUnstable_Type_AssignVersionTag(type)) {
        return;
    }
#else
    (void)_PyType_Lookup(type, name);  // gives the type a version where it can
    if (!has_valid_version(type)) {
        return;
    }
#endif
    const unsigned int version = type->tp_version_tag;
    PyObject* descriptor = _PyType_Lookup(type, name);  // borrowed; used only before any code can run
    if (!has_valid_version(type) || type->tp_version_tag != version) {
        return;
    }
    Py_ssize_t offset = -1;
    if (descriptor != nullptr && Py_IS_TYPE(descriptor, &PyMemberDescr_Type)) {
        PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descriptor)->d_member;
        const bool applies = PyType_IsSubtype(type, PyDescr_TYPE(descriptor)) != 0;
        if (applies && member->type == kObjectField && (member->flags & ~kReadOnly) == 0) {
            offset = member->offset;
        }
    }
    cache.version = version;
    cache.offset = offset;
}

}  // namespace

Ref getattr(PyObject* obj, const Str& name) {
    PyTypeObject* type = Py_TYPE(obj);
    SlotCache& cache = name.slot_;
    // The rule (caches.hpp): the remembered tag names this very type,
    // unchanged since the slot was learnt on it.
    if (cache.version == type->tp_version_tag && cache.version != 0 &&
        PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
        if (cache.offset >= 0) {
            PyObject* value = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + cache.offset);
            if (value != nullptr) {
                return Ref::borrow(value);
            }
        }
    } else {
        learn_slot(cache, type, name.get());
    }
    return check(PyObject_GetAttr(obj, name.get()));
}

// ---- attribute reads and assignments: inline instance values -------------

namespace {

#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000
// 3.12's layout of what an instance of a class with a managed dict keeps
// (Include/internal/pycore_object.h and pycore_dict.h of that version):
//  - the word three pointers before the object holds either its dict or,
//    tagged by the low bit, a pointer one byte before its inline values;
//  - the values are an array of object pointers, indexed as the keys the
//    class's instances share, preceded by bytes: [-1] the size of that
//    prefix, [-2] how many values are set, below them their insertion order;
//  - the shared keys (the class's ht_cached_keys) are a split keys object
//    whose unicode entries (key, value) follow its index table.
struct SharedKeys {
    Py_ssize_t dk_refcnt;
    std::uint8_t dk_log2_size;
    std::uint8_t dk_log2_index_bytes;
    std::uint8_t dk_kind;
    std::uint32_t dk_version;
    Py_ssize_t dk_usable;
    Py_ssize_t dk_nentries;
    char dk_indices[1];
};
struct SharedKeyEntry {
    PyObject* key;
    PyObject* value;
};
constexpr std::uint8_t kSplitKeys = 2;
constexpr Py_ssize_t kMostSharedKeys = 30;

// The instance's inline values, or null when its attributes live in a dict.
PyObject** inline_values(PyObject* obj) noexcept {
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t*>(obj)[-3];
    return (word & 1) != 0 ? reinterpret_cast<PyObject**>(word + 1) : nullptr;
}

constexpr Py_ssize_t kNotShared = -1;  // nor will it be: no shared keys, or no room left
constexpr Py_ssize_t kNotYet = -2;     // not among the shared keys, which have room for it

// The index of `name` in the shared keys, or kNotShared or kNotYet. The keys
// are exact strs (only they are shared), so comparing them runs no Python code.
Py_ssize_t shared_index(PyTypeObject* type, PyObject* name) {
    auto* keys = reinterpret_cast<SharedKeys*>(reinterpret_cast<PyHeapTypeObject*>(type)->ht_cached_keys);
    if (keys == nullptr || keys->dk_kind != kSplitKeys) {
        return kNotShared;
    }
    const auto* entries =
        reinterpret_cast<const SharedKeyEntry*>(keys->dk_indices + (std::size_t{1} << keys->dk_log2_index_bytes));
    for (Py_ssize_t i = 0; i < keys->dk_nentries && i < kMostSharedKeys; ++i) {
        PyObject* key = entries[i].key;
        if (key == name || (key != nullptr && PyUnicode_CheckExact(key) && PyUnicode_Compare(key, name) == 0)) {
            return i;
        }
    }
    return keys->dk_usable > 0 ? kNotYet : kNotShared;
}

// Learns, before the attribute is touched, whether `name` is a plain inline
// attribute of instances of `type`, as the interpreter's specialiser decides
// for LOAD_ATTR_INSTANCE_VALUE and STORE_ATTR_INSTANCE_VALUE: generic reads
// and assignments, a managed dict, nothing under the name in the MRO (the
// type's version read before the search and checked after it), and the
// name among the shared keys. A name not shared yet, with room for it, is
// tried again at the next use.
void learn_inline(InstanceValueCache& cache, PyTypeObject* type, PyObject* name) {
    cache = InstanceValueCache{};
    // The search may run code (a class dict's key compared) that changes the
    // object's class and lets this one go: it is held until the end.
    Ref keep = Ref::borrow(reinterpret_cast<PyObject*>(type));
    if (type->tp_getattro != PyObject_GenericGetAttr || type->tp_setattro != PyObject_GenericSetAttr ||
        !PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) || !PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) ||
        !PyUnicode_CheckExact(name) || !PyUnstable_Type_AssignVersionTag(type)) {
        return;
    }
    const unsigned int version = type->tp_version_tag;
    const bool in_mro = _PyType_Lookup(type, name) != nullptr;
    if (!has_valid_version(type) || type->tp_version_tag != version) {
        return;
    }
    if (in_mro) {
        cache.version = version;  // never plain for this version
        return;
    }
    const Py_ssize_t index = shared_index(type, name);
    if (index != kNotYet) {
        cache.version = version;
        cache.index = index;
    }
}

// The inline value array of `obj` when the cache, checked now, says that
// `name` is plain there; null otherwise (after learning what it can).
PyObject** plain_inline(PyObject* obj, const Str& name, InstanceValueCache& cache) {
    PyTypeObject* type = Py_TYPE(obj);
    if (cache.version == 0 || cache.version != type->tp_version_tag ||
        !PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
        learn_inline(cache, type, name.get());
        if (cache.version == 0 || cache.version != Py_TYPE(obj)->tp_version_tag) {
            return nullptr;
        }
    }
    return cache.index >= 0 ? inline_values(obj) : nullptr;
}
#endif

}  // namespace

Ref load_attribute(PyObject* obj, const Str& name) {
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000
    // The rule (caches.hpp), checked here, after any code run before this read.
    if (PyObject** values = plain_inline(obj, name, name.inline_)) {
        if (PyObject* value = values[name.inline_.index]) {
            return Ref::borrow(value);
        }
    }
#endif
    return getattr(obj, name);
}

void store_attribute(PyObject* obj, const Str& name, PyObject* value) {
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000
    // The rule (caches.hpp), checked here, after any code run before this
    // store. As the interpreter stores: the new value is in place before the
    // old one is let go, whose finaliser may run Python code.
    if (PyObject** values = plain_inline(obj, name, name.inline_)) {
        const Py_ssize_t index = name.inline_.index;
        // The array owns its values: the old one's reference is taken over
        // and released when this block ends, once the new one is in place.
        const Ref old = Ref::steal(values[index]);
        values[index] = Ref::borrow(value).release();
        if (!old) {
            auto* size = reinterpret_cast<std::uint8_t*>(values) - 2;
            const int count = *size + 1;
            size[-count] = static_cast<std::uint8_t>(index);
            *size = static_cast<std::uint8_t>(count);
        }
        return;
    }
#endif
    setattr(obj, name, value);
}

// ---- global names ----------------------------------------------------------

namespace {

#if PY_VERSION_HEX < 0x030E0000
// The field is deprecated for code that could use dict watchers instead;
// the interpreter keeps it as its header describes, which is all this needs.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4996)
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
std::uint64_t dict_version(PyObject* dict) noexcept { return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag; }
#if defined(_MSC_VER)
#pragma warning(pop)
#else
#pragma GCC diagnostic pop
#endif
#endif

// The version of an exact dict, or 0 for any other mapping (never cached).
std::uint64_t version_of(PyObject* dict) noexcept {
#if PY_VERSION_HEX < 0x030E0000
    return dict != nullptr && PyDict_CheckExact(dict) ? dict_version(dict) : 0;
#else
    (void)dict;
    return 0;  // no dict versions: every lookup is made afresh
#endif
}

}  // namespace

Ref Globals::operator[](const Str& name) const {
    GlobalCache& cache = name.global_;
    // The rule (caches.hpp): both dicts unchanged since the value was found.
    if (cache.value != nullptr && cache.globals == dict_ && cache.builtins == builtins_ &&
        cache.globals_version == version_of(dict_) && cache.builtins_version == version_of(builtins_)) {
        return Ref::borrow(cache.value);
    }
    PyObject* key = name.get();
    PyObject* names = builtins();
    // Read before the lookups: a key's __eq__ may change either dict while
    // they run, and then what they found is not kept.
    const std::uint64_t globals_version = version_of(dict_);
    const std::uint64_t builtins_version = version_of(names);
    Ref value = Ref::borrow(PyDict_GetItemWithError(dict_, key));
    if (!value && !PyErr_Occurred() && names != nullptr) {
        value = Ref::borrow(PyDict_GetItemWithError(names, key));
    }
    if (!value) {
        if (PyErr_Occurred()) {
            throw_error();
        }
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
        PyException error;
        // Like the interpreter, the error carries the missing name.
        setattr(error.value(), Z_STR("name"), key);
        throw error;
    }
    if (builtins_ != nullptr && globals_version != 0 && builtins_version != 0 && globals_version == version_of(dict_) &&
        builtins_version == version_of(builtins_)) {
        cache = GlobalCache{value.get(), dict_, builtins_, globals_version, builtins_version};
    }
    return value;
}

// ---- built-in functions ------------------------------------------------------

// Rule: `function` and `builtins` are strong references, so their identity
// cannot pass to another object while they are remembered; a C function's
// module and a module's namespace are fixed at creation, so an object once
// confirmed stays confirmed under the same built-in names. They are kept for
// the process, like the names (no release after the interpreter is gone).
bool is_builtin_function(const Globals& g, PyObject* found, const Str& name, BuiltinMemo& memo) {
    PyObject* names = g.builtins();
    if (found == memo.function && names == memo.builtins) {
        return true;
    }
    if (!PyCFunction_CheckExact(found)) {
        return false;
    }
    PyObject* owner = PyCFunction_GET_SELF(found);
    if (owner == nullptr || !PyModule_CheckExact(owner) || PyModule_GetDict(owner) != names ||
        std::strcmp(reinterpret_cast<PyCFunctionObject*>(found)->m_ml->ml_name, name.utf8()) != 0) {
        return false;
    }
    // Both are replaced before the old ones are let go, whose release may
    // run code that looks here again.
    Ref old_function = Ref::steal(memo.function);
    Ref old_builtins = Ref::steal(memo.builtins);
    memo.function = Py_NewRef(found);
    memo.builtins = Py_NewRef(names);
    return true;
}

}  // namespace zandrel
