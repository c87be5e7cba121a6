// Slide selection: ToImgApp.parse_slide_indices. A whole number selects that
// slide when the deck has it; "all" (any letter case, spaces around) every
// slide; otherwise the comma-separated numbers the deck has, ascending and
// without repeats, an item that is no number or past the deck warned about
// and left out. As plain Python: python_equivalent.ToImgApp.parse_slide_indices.
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const char kDoc[] =
    "\n"
    "        解析投影片頁面輸入，例如:\n"
    "        - \"all\" -> 包含所有投影片頁碼: [1, 2, ..., total_slides]\n"
    "        - \"1,2,4\" -> 包含特定投影片頁碼: [1, 2, 4]\n"
    "        - \"3\" -> 包含單一投影片頁碼: [3]\n"
    "        頁碼均為 1-indexed\n"
    "        ";

const char* const kParams[] = {"self", "target_str", "total_slides"};

// 1 <= value <= high, as a chained comparison.
bool from_one_to(PyObject* value, PyObject* high) {
    return check_status(PyObject_RichCompareBool(Z_INT(1).get(), value, Py_LE)) &&
           check_status(PyObject_RichCompareBool(value, high, Py_LE));
}

// One item of the list form, added to `indices` or warned about.
void take_part(const Globals& g, PyObject* raw, PyObject* total_slides, PyObject* indices) {
    Ref part = call_method(raw, Z_STR("strip"));
    if (!truthy(part.get())) {
        return;
    }
    Ref val = builtins::try_to_int(g, part.get());
    if (!val) {
        except_current(g, Z_STR("ValueError"), [&](const PyException&) {
            hollex::warning(g[Z_STR("log")].get(), [&] {
                return Z_MESSAGE("⚠️ 無法解析的頁碼格式: '{}'，已略過。")({part});
            });
        });
        return;
    }
    if (from_one_to(val.get(), total_slides)) {
        check_status(PyList_Append(indices, val.get()));
    } else {
        hollex::warning(g[Z_STR("log")].get(), [&] {
            return Z_MESSAGE("⚠️ 頁碼 {} 超出投影片總頁數範圍 (1~{})，已略過。")(
                {val, total_slides});
        });
    }
}

Ref parse_slide_indices(const Globals& g, Args args) {
    PyObject* target_str = args[1];
    PyObject* total_slides = args[2];

    // A bare number in the configuration arrives as an integer.
    if (builtins::isinstance(g, target_str, Z_STR("int"))) {
        Ref result = check(PyList_New(0));
        if (from_one_to(target_str, total_slides)) {
            check_status(PyList_Append(result.get(), target_str));
        }
        return result;
    }

    Ref as_text = builtins::str(g[Z_STR("str")], target_str);
    Ref stripped = call_method(as_text.get(), Z_STR("strip"));
    Ref normalized = call_method(stripped.get(), Z_STR("lower"));
    if (check_status(PyObject_RichCompareBool(normalized.get(), Z_STR("all").get(), Py_EQ))) {
        return builtins::list_up_to(g, total_slides);
    }

    Ref indices = check(PyList_New(0));
    Ref parts = call_method(normalized.get(), Z_STR("split"), {Z_STR(",")});
    for_each(parts.get(), [&](const Ref& raw) { take_part(g, raw.get(), total_slides, indices.get()); });
    return builtins::sorted_distinct(g, indices.get());
}

}  // namespace

const FunctionDef kParseSlideIndices =
    function_def("parse_slide_indices", kToImgApp, kDoc, kParams, parse_slide_indices);

}  // namespace zandrel
