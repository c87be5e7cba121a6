#include "pyref.hpp"

#include <cstdarg>
#include <cstring>

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
#endif

namespace zandrel {

const Str kException("Exception");

namespace {

Ref fetch_raised() {
#if PY_VERSION_HEX >= 0x030C0000
    return Ref::steal(PyErr_GetRaisedException());
#else
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    if (type == nullptr) {
        return Ref();
    }
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb != nullptr && value != nullptr) {
        PyException_SetTraceback(value, tb);
    }
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return Ref::steal(value);
#endif
}

}  // namespace

// ---- errors --------------------------------------------------------------

PyException::PyException() : exc_(fetch_raised()) {
    if (!exc_) {
        // A C API call reported failure without setting an error.
        PyErr_SetString(PyExc_SystemError, "error return without exception set");
        exc_ = fetch_raised();
    }
}

const char* PyException::what() const noexcept { return exc_ ? Py_TYPE(exc_.get())->tp_name : "Python exception"; }

void PyException::restore() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc_.release());
#else
    PyObject* value = exc_.release();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    Py_INCREF(type);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

void throw_error() { throw PyException(); }

void raise_error(PyObject* type, const char* format, ...) {
    va_list vargs;
    va_start(vargs, format);
    PyErr_FormatV(type, format, vargs);
    va_end(vargs);
    throw PyException();
}

void raise_object(PyObject* exc) {
    if (PyExceptionClass_Check(exc)) {
        Ref instance = call(exc);
        if (!PyExceptionInstance_Check(instance.get())) {
            raise_error(PyExc_TypeError, "calling %R should have returned an instance of BaseException, not %.200s",
                        exc, Py_TYPE(instance.get())->tp_name);
        }
        raise_object(instance.get());
    }
    if (!PyExceptionInstance_Check(exc)) {
        raise_error(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    throw_error();
}

void chain_context(PyException& later, const PyException& handled) noexcept {
    PyObject* value = later.value();
    PyObject* context = handled.value();
    if (value == nullptr || context == nullptr || value == context) {
        return;
    }
    // Break a cycle the new context would close, as the interpreter does,
    // without hanging on a cycle that was already there (Floyd's walk).
    PyObject* link = context;
    PyObject* slow = link;
    bool advance_slow = false;
    while (PyObject* next = PyException_GetContext(link)) {
        Py_DECREF(next);  // the chain keeps it alive
        if (next == value) {
            PyException_SetContext(link, nullptr);
            break;
        }
        link = next;
        if (link == slow) {
            break;
        }
        if (advance_slow) {
            slow = PyException_GetContext(slow);
            Py_DECREF(slow);
        }
        advance_slow = !advance_slow;
    }
    PyException_SetContext(value, Py_NewRef(context));
}

Handling::Handling(const PyException& handled) noexcept : previous_(PyErr_GetHandledException()) {
    PyErr_SetHandledException(handled.value());
}

Handling::~Handling() {
    PyErr_SetHandledException(previous_);
    Py_XDECREF(previous_);
}

bool clause_matches(const PyException& handled, PyObject* cls) {
    bool valid = PyExceptionClass_Check(cls);
    if (PyTuple_Check(cls)) {
        valid = true;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(cls); ++i) {
            valid = valid && PyExceptionClass_Check(PyTuple_GET_ITEM(cls, i));
        }
    }
    if (!valid) {
        raise_error(PyExc_TypeError, "catching classes that do not inherit from BaseException is not allowed");
    }
    return PyErr_GivenExceptionMatches(handled.value(), cls) != 0;
}

// ---- texts made once -----------------------------------------------------

PyObject* Str::make() const {
    object_ = PyUnicode_InternFromString(utf8_);
    if (object_ == nullptr) {
        throw_error();
    }
    return object_;
}

PyObject* Int::make() const {
    object_ = check(PyLong_FromLongLong(value_)).release();
    return object_;
}

Ref interned_tuple(const char* const* names, Py_ssize_t count) {
    Ref tuple = check(PyTuple_New(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* name = PyUnicode_InternFromString(names[i]);
        if (name == nullptr) {
            throw_error();
        }
        PyTuple_SET_ITEM(tuple.get(), i, name);
    }
    return tuple;
}

PyObject* Keywords::make() const {
    tuple_ = interned_tuple(names_, static_cast<Py_ssize_t>(count_)).release();
    return tuple_;
}

void Message::split() const {
    const char* start = utf8_;
    std::size_t count = 0;
    for (;;) {
        const char* hole = std::strstr(start, "{}");
        const char* end = hole != nullptr ? hole : start + std::strlen(start);
        if (count == kMaxArgs + 1) {
            raise_error(PyExc_SystemError, "too many values in a message");
        }
        parts_[count] = check(PyUnicode_DecodeUTF8(start, end - start, "strict")).release();
        ++count;
        if (hole == nullptr) {
            break;
        }
        start = hole + 2;
    }
    nparts_ = count;
}

namespace {

// Copies `count` characters of one width into a text of a wider one.
template <typename From, typename To>
void widen(const void* from, void* to, Py_ssize_t count) {
    const From* source = static_cast<const From*>(from);
    To* target = static_cast<To*>(to);
    for (Py_ssize_t i = 0; i < count; ++i) {
        target[i] = source[i];
    }
}

// Writes `piece` at character `at` of the fresh text `result`, whose kind is
// at least the piece's, as the interpreter joins the parts of an f-string.
// (PyUnicode_CopyCharacters does the same with checks for any target; with
// it, messages took about a tenth longer.)
void copy_into(PyObject* result, Py_ssize_t at, PyObject* piece) {
    const Py_ssize_t size = PyUnicode_GET_LENGTH(piece);
    const int to_kind = PyUnicode_KIND(result);
    const int from_kind = PyUnicode_KIND(piece);
    char* target = static_cast<char*>(PyUnicode_DATA(result)) + at * to_kind;
    const void* source = PyUnicode_DATA(piece);
    if (from_kind == to_kind) {
        std::memcpy(target, source, static_cast<std::size_t>(size) * static_cast<std::size_t>(to_kind));
    } else if (from_kind == PyUnicode_1BYTE_KIND && to_kind == PyUnicode_2BYTE_KIND) {
        widen<Py_UCS1, Py_UCS2>(source, target, size);
    } else if (from_kind == PyUnicode_1BYTE_KIND) {
        widen<Py_UCS1, Py_UCS4>(source, target, size);
    } else {
        widen<Py_UCS2, Py_UCS4>(source, target, size);
    }
}

}  // namespace

Ref Message::operator()(std::initializer_list<Obj> values) const {
    if (nparts_ == 0) {
        split();
    }
    if (values.size() + 1 != nparts_) {
        raise_error(PyExc_SystemError, "a message got %zu values for %zu places", values.size(), nparts_ - 1);
    }
    // The texts in order: literal, value, literal, ..., literal. A str value
    // is its own text (format(s, "") is s); any other is formatted.
    PyObject* pieces[2 * kMaxArgs + 1];
    Ref formatted[kMaxArgs];
    std::size_t count = 0;
    Py_ssize_t total = 0;
    Py_UCS4 widest = 0;
    auto add = [&](PyObject* piece) {
        total += PyUnicode_GET_LENGTH(piece);
        widest = PyUnicode_MAX_CHAR_VALUE(piece) > widest ? PyUnicode_MAX_CHAR_VALUE(piece) : widest;
        pieces[count++] = piece;
    };
    std::size_t part = 0;
    add(parts_[part++]);
    for (const Obj& value : values) {
        PyObject* text = value.get();
        if (!PyUnicode_CheckExact(text)) {
            formatted[part - 1] = check(PyObject_Format(text, nullptr));  // always a str
            text = formatted[part - 1].get();
        }
        add(text);
        add(parts_[part++]);
    }
    Ref result = check(PyUnicode_New(total, widest));
    Py_ssize_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        copy_into(result.get(), at, pieces[i]);
        at += PyUnicode_GET_LENGTH(pieces[i]);
    }
    return result;
}

// ---- calls and attributes ----------------------------------------------

namespace {

// Lays out [spare, self?, args..., keyword values...] for vectorcall; the
// spare first slot lets the callee borrow it (PY_VECTORCALL_ARGUMENTS_OFFSET).
class Stack {
public:
    Stack(PyObject* self, std::initializer_list<Obj> args, std::initializer_list<Obj> values) {
        if (args.size() + values.size() + 1 > kMaxArgs + 1) {
            raise_error(PyExc_SystemError, "more arguments than a call can pass");
        }
        slots_[size_++] = nullptr;
        if (self != nullptr) {
            slots_[size_++] = self;
        }
        for (const Obj& a : args) {
            slots_[size_++] = a.get();
        }
        positional_ = size_ - 1;
        for (const Obj& v : values) {
            slots_[size_++] = v.get();
        }
    }
    PyObject* const* args() const noexcept { return slots_ + 1; }
    size_t nargsf() const noexcept { return positional_ | PY_VECTORCALL_ARGUMENTS_OFFSET; }

private:
    PyObject* slots_[kMaxArgs + 2] = {};
    size_t size_ = 0;
    size_t positional_ = 0;
};

PyObject* keyword_tuple(const Keywords& keywords, std::initializer_list<Obj> values) {
    if (keywords.size() != values.size()) {
        raise_error(PyExc_SystemError, "%zu keyword values for %zu keywords", values.size(), keywords.size());
    }
    return keywords.tuple();
}

}  // namespace

// Where `type` keeps this attribute when it is a slot (a member descriptor
// of an object field, which as a data descriptor wins over any instance
// dict), remembered with the type's version: a change to the type or its
// bases gives it a new version and the attribute is looked up again.
// What the type's MRO holds under this name, borrowed from the type that
// holds it, or null.
PyObject* Str::lookup_in_mro(PyTypeObject* type) const {
    PyObject* mro = type->tp_mro;
    for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
        PyTypeObject* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
#if PY_VERSION_HEX >= 0x030C0000
        Ref dict = Ref::steal(PyType_GetDict(base));
#else
        Ref dict = Ref::borrow(base->tp_dict);
#endif
        PyObject* found = PyDict_GetItemWithError(dict.get(), get());
        if (found != nullptr) {
            return found;
        }
        if (PyErr_Occurred()) {
            throw_error();
        }
    }
    return nullptr;
}

void Str::learn_slot(PyTypeObject* type) const {
    slot_version_ = 0;
    slot_offset_ = -1;
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) || type->tp_getattro != PyObject_GenericGetAttr) {
        return;
    }
    Ref descriptor = Ref::borrow(lookup_in_mro(type));
    if (descriptor && Py_IS_TYPE(descriptor.get(), &PyMemberDescr_Type)) {
        PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descriptor.get())->d_member;
#if PY_VERSION_HEX >= 0x030C0000
        const int object_field = Py_T_OBJECT_EX;
#else
        const int object_field = T_OBJECT_EX;
#endif
        if (member->type == object_field) {
            slot_offset_ = member->offset;
        }
    }
    slot_version_ = type->tp_version_tag;
}

Ref getattr(PyObject* obj, const Str& name) {
    PyTypeObject* type = Py_TYPE(obj);
    const bool known = name.slot_version_ != 0 && name.slot_version_ == type->tp_version_tag &&
                       PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG);
    if (known && name.slot_offset_ >= 0) {
        PyObject* value = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj) + name.slot_offset_);
        if (value != nullptr) {
            return Ref::borrow(value);
        }
    }
    Ref value = check(PyObject_GetAttr(obj, name.get()));
    if (!known) {
        name.learn_slot(type);
    }
    return value;
}

bool Str::knows_method(PyTypeObject* type, PyObject*& method) const noexcept {
    if (method_version_ == 0 || method_version_ != type->tp_version_tag ||
        !PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
        return false;
    }
    method = method_;
    return true;
}

// What `obj.name` finds on instances of `type`, remembered with the type's
// version: the method descriptor when nothing but the type can answer (the
// generic attribute lookup, no instance dict, and a method descriptor, which
// the lookup hands over unbound as PyObject_VectorcallMethod calls it), or
// else that the generic call is needed.
void Str::learn_method(PyTypeObject* type) const {
    method_version_ = 0;
    method_ = nullptr;
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) || type->tp_version_tag == 0) {
        return;
    }
    bool has_dict = type->tp_dictoffset != 0;
#ifdef Py_TPFLAGS_MANAGED_DICT
    has_dict = has_dict || PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT);
#endif
    if (type->tp_getattro == PyObject_GenericGetAttr && !has_dict) {
        PyObject* descriptor = lookup_in_mro(type);
        if (descriptor != nullptr && PyType_HasFeature(Py_TYPE(descriptor), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
            method_ = descriptor;
        }
    }
    method_version_ = type->tp_version_tag;
}

void setattr(PyObject* obj, const Str& name, PyObject* value) {
    // PyObject_SetAttr interns the name before it calls the type's slot;
    // ours is interned already, so the slot is called directly.
    setattrofunc slot = Py_TYPE(obj)->tp_setattro;
    check_status(slot != nullptr ? slot(obj, name.get(), value) : PyObject_SetAttr(obj, name.get(), value));
}

bool truthy(PyObject* obj) { return check_status(PyObject_IsTrue(obj)) != 0; }

Py_ssize_t length(PyObject* obj) {
    Py_ssize_t size = PyObject_Length(obj);
    if (size < 0) {
        throw_error();
    }
    return size;
}

Ref integer(long long value) { return check(PyLong_FromLongLong(value)); }

Ref call(PyObject* callable, std::initializer_list<Obj> args) {
    Stack stack(nullptr, args, {});
    return check(PyObject_Vectorcall(callable, stack.args(), stack.nargsf(), nullptr));
}

Ref call(PyObject* callable, std::initializer_list<Obj> args, const Keywords& keywords,
         std::initializer_list<Obj> values) {
    PyObject* kwnames = keyword_tuple(keywords, values);
    Stack stack(nullptr, args, values);
    return check(PyObject_Vectorcall(callable, stack.args(), stack.nargsf(), kwnames));
}

namespace {

// obj.name(*stack), through the method remembered for obj's type when there
// is one (kept alive for the call, which may change the type), else through
// PyObject_VectorcallMethod, after which the method is learnt.
Ref method_call(const Str& name, PyObject* known, const Stack& stack, PyObject* kwnames) {
    if (known != nullptr) {
        Ref method = Ref::borrow(known);
        return check(PyObject_Vectorcall(method.get(), stack.args(), stack.nargsf(), kwnames));
    }
    return check(PyObject_VectorcallMethod(name.get(), stack.args(), stack.nargsf(), kwnames));
}

}  // namespace

Ref call_method(PyObject* obj, const Str& name, std::initializer_list<Obj> args) {
    PyTypeObject* type = Py_TYPE(obj);
    PyObject* method = nullptr;
    const bool known = name.knows_method(type, method);
    Stack stack(obj, args, {});
    Ref result = method_call(name, method, stack, nullptr);
    if (!known) {
        name.learn_method(type);
    }
    return result;
}

Ref call_method(PyObject* obj, const Str& name, std::initializer_list<Obj> args, const Keywords& keywords,
                std::initializer_list<Obj> values) {
    PyObject* kwnames = keyword_tuple(keywords, values);
    PyTypeObject* type = Py_TYPE(obj);
    PyObject* method = nullptr;
    const bool known = name.knows_method(type, method);
    Stack stack(obj, args, values);
    Ref result = method_call(name, method, stack, kwnames);
    if (!known) {
        name.learn_method(type);
    }
    return result;
}

Ref get(PyObject* mapping, Obj key, Obj fallback) {
    if (!PyDict_CheckExact(mapping)) {
        return call_method(mapping, Z_STR("get"), {key, fallback});
    }
    PyObject* value = PyDict_GetItemWithError(mapping, key.get());
    if (value == nullptr && PyErr_Occurred()) {
        throw_error();
    }
    return Ref::borrow(value != nullptr ? value : fallback.get());
}

Ref item(PyObject* obj, Py_ssize_t index) {
    Ref key = check(PyLong_FromSsize_t(index));
    return check(PyObject_GetItem(obj, key.get()));
}

void unpack(PyObject* iterable, Ref* out, Py_ssize_t n) {
    // An exact tuple or list of the right length unpacks into its items, as
    // the interpreter's specialised unpacking does.
    if ((PyTuple_CheckExact(iterable) || PyList_CheckExact(iterable)) && Py_SIZE(iterable) == n) {
        PyObject** items =
            PyTuple_CheckExact(iterable) ? &PyTuple_GET_ITEM(iterable, 0) : &PyList_GET_ITEM(iterable, 0);
        for (Py_ssize_t i = 0; i < n; ++i) {
            out[i] = Ref::borrow(items[i]);
        }
        return;
    }
    Ref iterator = Ref::steal(PyObject_GetIter(iterable));
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(iterable)->tp_iter == nullptr &&
            !PySequence_Check(iterable)) {
            PyErr_Clear();  // replaced by the interpreter's own wording
            raise_error(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(iterable)->tp_name);
        }
        throw_error();
    }
    Ref items[kMaxArgs];
    if (n > static_cast<Py_ssize_t>(kMaxArgs)) {
        raise_error(PyExc_SystemError, "unpacking more items than the module unpacks");
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        items[i] = Ref::steal(PyIter_Next(iterator.get()));
        if (!items[i]) {
            if (PyErr_Occurred()) {
                throw_error();
            }
            raise_error(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", n, i);
        }
    }
    Ref extra = Ref::steal(PyIter_Next(iterator.get()));
    if (extra) {
#if PY_VERSION_HEX >= 0x030E0000
        // Newer interpreters also say how many a sized container held.
        if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable) || PyDict_CheckExact(iterable)) {
            Py_ssize_t size = PyDict_CheckExact(iterable) ? PyDict_Size(iterable) : Py_SIZE(iterable);
            raise_error(PyExc_ValueError, "too many values to unpack (expected %zd, got %zd)", n, size);
        }
#endif
        raise_error(PyExc_ValueError, "too many values to unpack (expected %zd)", n);
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
    // Nothing is assigned unless the whole unpacking succeeded.
    for (Py_ssize_t i = 0; i < n; ++i) {
        out[i] = std::move(items[i]);
    }
}

// ---- globals -------------------------------------------------------------

namespace {

// Bumped by every change to a watched dict; a remembered lookup is good
// while the epoch it was made in lasts. The watcher and the set of watched
// dicts live for the process, like the names (the module lives in one
// interpreter).
unsigned long long g_epoch = 1;
int g_watcher = -1;
PyObject* g_watched[16] = {};  // borrowed; a dict leaves the set as it is freed

bool watched(PyObject* dict) {
    for (PyObject* d : g_watched) {
        if (d == dict && d != nullptr) {
            return true;
        }
    }
    return false;
}

#if PY_VERSION_HEX >= 0x030C0000
int on_dict_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) noexcept {
    ++g_epoch;
    if (event == PyDict_EVENT_DEALLOCATED) {
        for (PyObject*& d : g_watched) {
            d = d == dict ? nullptr : d;
        }
    }
    return 0;
}
#endif

}  // namespace

void Globals::watch(PyObject* dict) {
#if PY_VERSION_HEX >= 0x030C0000
    if (!PyDict_CheckExact(dict) || watched(dict)) {
        return;
    }
    PyObject** free_slot = nullptr;
    for (PyObject*& d : g_watched) {
        free_slot = free_slot == nullptr && d == nullptr ? &d : free_slot;
    }
    if (free_slot == nullptr) {
        return;  // lookups through this dict simply stay uncached
    }
    if (g_watcher == -1) {
        g_watcher = PyDict_AddWatcher(on_dict_change);
        if (g_watcher < 0) {
            PyErr_Clear();  // every watcher slot is taken: lookups stay uncached
            g_watcher = -2;
        }
    }
    if (g_watcher < 0) {
        return;
    }
    check_status(PyDict_Watch(g_watcher, dict));
    *free_slot = dict;
#else
    (void)dict;
#endif
}

Ref Globals::operator[](const Str& name) const {
    if (name.found_epoch_ == g_epoch && name.found_globals_ == dict_ && name.found_builtins_ == builtins_ &&
        builtins_ != nullptr) {
        return Ref::borrow(name.found_);
    }
    PyObject* key = name.get();
    PyObject* value = PyDict_GetItemWithError(dict_, key);
    if (value == nullptr && !PyErr_Occurred()) {
        PyObject* names = builtins();
        if (names != nullptr) {
            value = PyDict_GetItemWithError(names, key);
        }
    }
    if (value != nullptr) {
        if (builtins_ != nullptr && watched(dict_) && watched(builtins_)) {
            name.found_ = value;
            name.found_globals_ = dict_;
            name.found_builtins_ = builtins_;
            name.found_epoch_ = g_epoch;
        }
        return Ref::borrow(value);
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
    PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    PyException error;
    // Like the interpreter, the error carries the missing name.
    setattr(error.value(), Z_STR("name"), key);
    throw error;
}

}  // namespace zandrel
