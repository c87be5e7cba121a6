// Slide selection: ToImgApp.parse_slide_indices.
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

// low <= value <= high, as a chained comparison.
bool within(PyObject* low, PyObject* value, PyObject* high) {
    return check_status(PyObject_RichCompareBool(low, value, Py_LE)) &&
           check_status(PyObject_RichCompareBool(value, high, Py_LE));
}

Ref parse_slide_indices(const Globals& g, Args args) {
    PyObject* target_str = args[1];
    PyObject* total_slides = args[2];
    Ref one = integer(1);

    // A bare number in the configuration arrives as an integer.
    if (PyLong_Check(target_str)) {
        Ref result = check(PyList_New(0));
        if (within(one.get(), target_str, total_slides)) {
            check_status(PyList_Append(result.get(), target_str));
        }
        return result;
    }

    Ref as_text = check(PyObject_Str(target_str));
    Ref stripped = call_method(as_text.get(), "strip");
    Ref normalized = call_method(stripped.get(), "lower");

    Ref all = text("all");
    if (check_status(PyObject_RichCompareBool(normalized.get(), all.get(), Py_EQ))) {
        Ref last = check(PyNumber_Add(total_slides, one.get()));
        Ref range = g["range"];
        Ref numbers = call(range.get(), {one.get(), last.get()});
        return check(PySequence_List(numbers.get()));
    }

    Ref indices = check(PyList_New(0));
    Ref comma = text(",");
    Ref parts = call_method(normalized.get(), "split", {comma.get()});
    Ref iterator = check(PyObject_GetIter(parts.get()));
    while (Ref raw = Ref::steal(PyIter_Next(iterator.get()))) {
        Ref part = call_method(raw.get(), "strip");
        if (!truthy(part.get())) {
            continue;
        }
        Ref val = Ref::steal(PyNumber_Long(part.get()));
        if (!val) {
            PyException failure;
            if (!failure.matches(PyExc_ValueError)) {
                throw failure;
            }
            Ref log = g["log"];
            hollex::warning(log.get(), message({"⚠️ 無法解析的頁碼格式: '", part, "'，已略過。"}));
            continue;
        }
        if (within(one.get(), val.get(), total_slides)) {
            check_status(PyList_Append(indices.get(), val.get()));
        } else {
            Ref log = g["log"];
            hollex::warning(log.get(),
                            message({"⚠️ 頁碼 ", val, " 超出投影片總頁數範圍 (1~", total_slides, ")，已略過。"}));
        }
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
    Ref distinct = check(PySet_New(indices.get()));
    Ref result = check(PySequence_List(distinct.get()));
    check_status(PyList_Sort(result.get()));
    return result;
}

const char* const kParams[] = {"self", "target_str", "total_slides"};

}  // namespace

const FunctionSpec kParseSlideIndices = {
    "parse_slide_indices",
    "ToImgApp.parse_slide_indices",
    "\n"
    "        解析投影片頁面輸入，例如:\n"
    "        - \"all\" -> 包含所有投影片頁碼: [1, 2, ..., total_slides]\n"
    "        - \"1,2,4\" -> 包含特定投影片頁碼: [1, 2, 4]\n"
    "        - \"3\" -> 包含單一投影片頁碼: [3]\n"
    "        頁碼均為 1-indexed\n"
    "        ",
    kParams,
    3,
    0,
    parse_slide_indices,
};

}  // namespace zandrel
