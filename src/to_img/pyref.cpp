/*
 * Carries Python errors, constant texts, calls and unpacking between the C API and C++. A failed C
 * API call becomes a PyException, which takes the pending error out of the interpreter; restore()
 * puts it back for a return to Python. Str, Int, Keywords and Message build their Python objects
 * on demand and keep them for later uses. Calls lay their arguments out in a Stack on the C++
 * stack and go through vectorcall, with Method holding a looked-up callable until its arguments
 * are ready. Everything here needs a thread attached to the interpreter.
 */
#include "pyref.hpp"

#include <cstdarg>
#include <cstring>

namespace zandrel {

const Str kException("Exception");

namespace {

// Takes the pending exception and leaves none pending; the handle is empty if there was none.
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
    // Before 3.12 the pending value may be missing or not yet an instance. Normalising makes it an
    // exception object, which the rest of the code relies on.
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb != nullptr && value != nullptr) {
        // The old interface keeps the traceback apart from the exception. Stored on the object, it
        // survives until restore() reads it back.
        PyException_SetTraceback(value, tb);
    }
    // The fetch handed over three references: the one to `value` moves into the result, the other
    // two end here.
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
        // Fetched again so that `exc_` holds an exception here too; restore() depends on that when
        // it asks for its type.
        exc_ = fetch_raised();
    }
}

// The type name belongs to the exception's type, so use it only while this object holds the
// exception. After restore() the fixed text is returned.
const char* PyException::what() const noexcept { return exc_ ? Py_TYPE(exc_.get())->tp_name : "Python exception"; }

// Gives the exception away, so call it once, just before returning the failure value to the
// interpreter.
void PyException::restore() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exc_.release());
#else
    PyObject* value = exc_.release();
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    // PyErr_Restore takes over a reference to each argument. Py_TYPE only lends the type, so one
    // is added; PyException_GetTraceback already returns a new one, or null.
    Py_INCREF(type);
    PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

// Call it with a Python error pending; otherwise the constructor substitutes a SystemError.
void throw_error() { throw PyException(); }

// The format follows PyUnicode_FromFormat, so %R and %S take objects. If formatting itself fails,
// that error is the one thrown.
void raise_error(PyObject* type, const char* format, ...) {
    va_list vargs;
    va_start(vargs, format);
    PyErr_FormatV(type, format, vargs);
    va_end(vargs);
    throw PyException();
}

// Behaves as the `raise` statement: a class is first called without arguments, and the instance it
// returns is raised by a second pass through this function.
void raise_object(PyObject* exc) {
    if (PyExceptionClass_Check(exc)) {
        Ref instance = call(exc);
        if (!PyExceptionInstance_Check(instance.get())) {
            raise_error(PyExc_TypeError, "calling %R should have returned an instance of BaseException, not %R", exc,
                        reinterpret_cast<PyObject*>(Py_TYPE(instance.get())));
        }
        raise_object(instance.get());
    }
    if (!PyExceptionInstance_Check(exc)) {
        raise_error(PyExc_TypeError, "exceptions must derive from BaseException");
    }
    // Unlike restore(), PyErr_SetObject links the exception now being handled as `__context__`. A
    // Handling scope decides which one that is.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc);
    throw_error();
}

// Makes `handled` the current exception, as inside an `except` block. The getter returns a new
// reference, or null when none was being handled, and the setter takes none over, so `previous_`
// stays owned here.
Handling::Handling(const PyException& handled) noexcept : previous_(PyErr_GetHandledException()) {
    PyErr_SetHandledException(handled.value());
}

Handling::~Handling() {
    // Reinstates the outer exception before its reference is dropped. Nested scopes must therefore
    // end in reverse order.
    PyErr_SetHandledException(previous_);
    Py_XDECREF(previous_);
}

// Decides whether `except cls` would catch the exception. All classes are checked before matching,
// so (ValueError, 3) is a TypeError even when a ValueError is being handled. An empty tuple is
// valid and matches nothing.
bool clause_matches(const PyException& handled, PyObject* cls) {
    bool valid = PyExceptionClass_Check(cls);
    if (PyTuple_Check(cls)) {
        valid = true;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(cls); ++i) {
            // Only one level is accepted: a tuple inside the tuple is refused here, although
            // PyErr_GivenExceptionMatches would search it.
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
    // Interned, so that attribute and dict lookups can match the name by pointer; setattr() below
    // relies on it. The reference stays in `object_`.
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

// If a name fails, the partly filled tuple can still be released, since its remaining slots are
// null. Each slot takes over the reference of its name.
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

// Cuts the text at each "{}", keeping empty pieces: "![{}]({})" gives "![", "](" and ")", so n
// places always give n + 1 parts. Doubled braces have no special meaning.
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
    // Set last, because zero tells operator() that the text is not split yet; a split that threw
    // is thus tried again.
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
    // A kind is also the number of bytes per character (1, 2 or 4): position 3 in a 2-byte text
    // starts at byte 6. Equal kinds copy as raw bytes, the others character by character.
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

// Works in two passes: the first collects the pieces and measures them, the second copies them
// into a text allocated once at its final size.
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
    // Owns the formatted texts until the copy is done, as `pieces` only borrows.
    Ref formatted[kMaxArgs];
    std::size_t count = 0;
    Py_ssize_t total = 0;
    Py_UCS4 widest = 0;
    auto add = [&](PyObject* piece) {
        total += PyUnicode_GET_LENGTH(piece);
        // The macro gives the upper bound of a text's storage class, not its largest character: an
        // ASCII literal (127) joined with a Chinese file name (65535) yields a 2-byte result.
        widest = PyUnicode_MAX_CHAR_VALUE(piece) > widest ? PyUnicode_MAX_CHAR_VALUE(piece) : widest;
        pieces[count++] = piece;
    };
    std::size_t part = 0;
    add(parts_[part++]);
    for (const Obj& value : values) {
        PyObject* text = value.get();
        // Exact str only: a subclass may define its own `__format__`, which must then run.
        if (!PyUnicode_CheckExact(text)) {
            // `part` is already 1 at the first value, so its text goes to slot 0.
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
    // The slots borrow their objects, so the argument lists must outlive the call. With the spare
    // slot and `self` added, kMaxArgs arguments exactly fill the array.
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
        // Counts `self` but not the spare slot: with `self` and two arguments `size_` is 4 here
        // and the count 3. Keyword values follow and are not counted.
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
    // The callee takes the number of keyword values from the tuple of names, so a mismatch would
    // make it read past the values or ignore some.
    if (keywords.size() != values.size()) {
        raise_error(PyExc_SystemError, "%zu keyword values for %zu keywords", values.size(), keywords.size());
    }
    return keywords.tuple();
}

}  // namespace

void setattr(PyObject* obj, const Str& name, PyObject* value) {
    // PyObject_SetAttr interns the name before it calls the type's slot;
    // ours is interned already, so the slot is called directly.
    setattrofunc slot = Py_TYPE(obj)->tp_setattro;
    // Types without the slot go through PyObject_SetAttr, which words the error.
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
    // Names and values pair up by position: the first value belongs to the first keyword.
    PyObject* kwnames = keyword_tuple(keywords, values);
    Stack stack(nullptr, args, values);
    return check(PyObject_Vectorcall(callable, stack.args(), stack.nargsf(), kwnames));
}

Method::Method(PyObject* obj, const Str& name) {
#if PY_VERSION_HEX < 0x030D0000
    // As the interpreter's LOAD_ATTR for a call: no bound method is made
    // when the type's function is what the instance would find.
    PyObject* found = nullptr;
    // Returns 1 when `found` is a plain function of the type, which needs `obj` as its first
    // argument. Returns 0 when `found` is ready to be called as it is, or null with an error set,
    // which check() throws.
    const int unbound = _PyObject_GetMethod(obj, name.get(), &found);
    callable_ = check(found);
    if (unbound) {
        // Also keeps the object alive until the call, as callers often pass one held only by a
        // temporary.
        self_ = Ref::borrow(obj);
    }
#else
    callable_ = check(PyObject_GetAttr(obj, name.get()));
#endif
}

Ref Method::operator()(std::initializer_list<Obj> args) const {
    Stack stack(self_.get(), args, {});
    return check(PyObject_Vectorcall(callable_.get(), stack.args(), stack.nargsf(), nullptr));
}

Ref Method::operator()(std::initializer_list<Obj> args, const Keywords& keywords,
                       std::initializer_list<Obj> values) const {
    PyObject* kwnames = keyword_tuple(keywords, values);
    Stack stack(self_.get(), args, values);
    return check(PyObject_Vectorcall(callable_.get(), stack.args(), stack.nargsf(), kwnames));
}

// `mapping.get(key, fallback)`, where a null `fallback` stands for None. Only an exact dict is
// read directly, since a subclass may override `get`.
Ref get(PyObject* mapping, Obj key, PyObject* fallback) {
    if (!PyDict_CheckExact(mapping)) {
        Method get_method(mapping, Z_STR("get"));
        return fallback != nullptr ? get_method({key, fallback}) : get_method({key});
    }
    PyObject* value = PyDict_GetItemWithError(mapping, key.get());
    // Null means either a missing key or an error from hashing or comparing the key; only the
    // pending error tells them apart.
    if (value == nullptr && PyErr_Occurred()) {
        throw_error();
    }
    return Ref::borrow(value != nullptr ? value : fallback != nullptr ? fallback : Py_None);
}

// Subscripts with an int object, so `obj` itself decides what a negative index or a missing item
// means.
Ref item(PyObject* obj, Py_ssize_t index) {
    Ref key = check(PyLong_FromSsize_t(index));
    return check(PyObject_GetItem(obj, key.get()));
}

// `a, b = iterable` for `n` targets. Other iterables are drawn into a local array first, so that a
// failure leaves `out` untouched.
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
        // Reworded only if the type really has no way to iterate; a TypeError raised inside an
        // `__iter__` passes through unchanged.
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
            // PyIter_Next returns null both at the end and on an error. At a plain end, `i` is the
            // number of items received: one item for two targets reports expected 2, got 1.
            if (PyErr_Occurred()) {
                throw_error();
            }
            raise_error(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", n, i);
        }
    }
    // Asks for one item more than needed, the only way to notice a surplus; a generator therefore
    // advances past the last target.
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
    // No extra item is a success only if the iterator ended without an error.
    if (PyErr_Occurred()) {
        throw_error();
    }
    // Nothing is assigned unless the whole unpacking succeeded.
    for (Py_ssize_t i = 0; i < n; ++i) {
        out[i] = std::move(items[i]);
    }
}

}  // namespace zandrel
