// What a name's lookups remember between calls, and the rule that makes each
// memory safe to use again. The code that fills and reads them is in
// caches.cpp; every other file only looks names up.
//
// Neither cache keeps a pointer that could be freed under it: the slot cache
// keeps a type version and a number, the globals cache keeps dict versions
// and reads its value only while they prove the dicts still hold it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

namespace zandrel {

// Where `obj.name` lives for instances of one type version, when it is a
// slot: see getattr() in caches.cpp.
//
// Rule: a type's version tag changes with any change to the type, its bases
// or its MRO, and the interpreter never hands the same tag to two types (nor
// to one type twice), so an object whose type has the remembered tag is an
// instance of the type the slot was learnt on, unchanged since. Only the tag
// and the offset are kept: nothing to free, nothing Python code can replace.
struct SlotCache {
    unsigned int version = 0;  // 0: nothing learnt
    Py_ssize_t offset = -1;    // -1: not a slot this module reads directly
};

// Where `obj.name` lives among the inline values of instances of one type
// version, when an assignment and a read of it are nothing but a store into
// and a load from that array: see load_attribute() in caches.cpp. Learnt and
// used on 3.12 only (the array's layout is that version's); elsewhere the
// attribute is always read and assigned generically.
//
// Rule: as for SlotCache, the tag names one type, unchanged since: its
// attribute reads and assignments are the generic ones, nothing in its MRO
// has the name, and the name has this index in the keys its instances share
// (a shared key keeps its index for the life of the type). The tag is
// checked, and the instance's attributes checked to be still inline, at
// every use, after any Python code that ran before it; a use runs no Python
// code before its load or store is done, exactly as the interpreter's own
// specialised load and store do.
struct InstanceValueCache {
    unsigned int version = 0;  // 0: nothing learnt
    Py_ssize_t index = -1;     // -1: not a plain inline attribute
};

// The last value a name had through one module dict and one builtins dict:
// see Globals::operator[] in caches.cpp.
//
// Rule: a dict's version (ma_version_tag) is unique in the interpreter and
// changes at every change of that dict, after any watcher and hook has run.
// While both dicts carry the versions seen when the value was found, they
// still hold it, so the borrowed `value` is alive and is the answer a fresh
// lookup would give. A lookup during which either dict changed is not kept.
struct GlobalCache {
    PyObject* value = nullptr;  // borrowed from the dict that holds it
    PyObject* globals = nullptr;
    PyObject* builtins = nullptr;
    std::uint64_t globals_version = 0;
    std::uint64_t builtins_version = 0;
};

}  // namespace zandrel
