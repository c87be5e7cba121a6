// Slide export through PowerPoint: ToImgApp.export_slides_to_high_res_png.
// One PowerPoint and one opened deck serve the whole batch: each chosen slide
// is exported as PNG, at the configured width, to its name from the template
// (the name is kept per slide number), and the deck is closed and PowerPoint
// quit whatever happens. As plain Python:
// python_equivalent.ToImgApp.export_slides_to_high_res_png.
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const char kDoc[] =
    "\n"
    "        1. 使用 Windows PowerPoint 將多個投影片頁面導出為高解析度圖片。\n"
    "        在背景啟動一次 PowerPoint，批次處理以提升效能。\n"
    "        ";

const char* const kParams[] = {"self", "pptx_path", "slide_indices", "output_template"};

// str(Path(value).resolve())
Ref resolved(const Globals& g, PyObject* value) {
    Ref str = g[Z_STR("str")];
    Ref path = make_path(g, value);
    Ref absolute = call_method(path.get(), Z_STR("resolve"));
    return builtins::str(str, absolute.get());
}

// How many "{idx}" fields `text` holds when they are its only braces, or -1.
Py_ssize_t idx_fields(PyObject* text) {
    const int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    auto at = [&](Py_ssize_t i) { return PyUnicode_READ(kind, data, i); };
    Py_ssize_t fields = 0;
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = at(i);
        if (c == '}') {
            return -1;
        }
        if (c == '{') {
            if (i + 4 >= length || at(i + 1) != 'i' || at(i + 2) != 'd' || at(i + 3) != 'x' || at(i + 4) != '}') {
                return -1;
            }
            ++fields;
            i += 4;
        }
    }
    return fields;
}

// output_template.format(idx=idx). When the template is an exact str whose
// only braces are "{idx}" fields and idx is an exact int or str, each field
// is format(idx, ""), which is str(idx) and runs no Python code, so the
// fields are replaced directly (and a template without fields is returned as
// it is, as str.format returns it); any other template or value goes through
// str.format itself.
Ref format_with_idx(PyObject* output_template, PyObject* idx) {
    const Py_ssize_t fields =
        PyUnicode_CheckExact(output_template) && (PyLong_CheckExact(idx) || PyUnicode_CheckExact(idx))
            ? idx_fields(output_template)
            : -1;
    if (fields < 0) {
        return call_method(output_template, Z_STR("format"), {}, Z_KEYWORDS("idx"), {idx});
    }
    if (fields == 0) {
        return Ref::borrow(output_template);
    }
    Ref text = check(PyObject_Str(idx));
    return check(PyUnicode_Replace(output_template, Z_STR("{idx}").get(), text.get(), -1));
}

void export_slide(const Globals& g, PyObject* self, PyObject* deck, PyObject* idx, PyObject* output_template,
                  PyObject* exported_paths) {
    Ref slide = call_method(deck, Z_STR("Slides"), {idx});
    Ref output_png = format_with_idx(output_template, idx);
    Ref abs_output = resolved(g, output_png.get());
    Method export_slide(slide.get(), Z_STR("Export"));
    Ref scale_width = getattr(self, Z_STR("scale_width"));
    export_slide({abs_output, Z_STR("PNG")}, Z_KEYWORDS("ScaleWidth"), {scale_width});
    check_status(PyDict_SetItem(exported_paths, idx, output_png.get()));  // a dict made here
    hollex::info(g[Z_STR("log")].get(), [&] {
        return Z_MESSAGE("✅ 已將第 {} 頁簡報匯出為高解析度全圖: {}")({idx, output_png});
    });
}

// deck.Close(); powerpoint.Quit()
void close_and_quit(PyObject* deck, PyObject* powerpoint) {
    call_method(deck, Z_STR("Close"));
    call_method(powerpoint, Z_STR("Quit"));
}

Ref export_slides(const Globals& g, Args args) {
    PyObject* self = args[0];
    PyObject* pptx_path = args[1];
    PyObject* slide_indices = args[2];
    PyObject* output_template = args[3];

    Ref abs_pptx = resolved(g, pptx_path);

    // One PowerPoint and one opened deck serve the whole batch.
    Ref client = getattr(g[Z_STR("comtypes")].get(), Z_STR("client"));
    Ref powerpoint = call_method(client.get(), Z_STR("CreateObject"), {Z_STR("Powerpoint.Application")});
    setattr(powerpoint.get(), Z_STR("Visible"), Z_INT(1).get());
    Ref presentations = getattr(powerpoint.get(), Z_STR("Presentations"));
    Ref deck = call_method(presentations.get(), Z_STR("Open"), {abs_pptx});

    Ref exported_paths = check(PyDict_New());
    try_finally(
        [&] {
            for_each(slide_indices, [&](const Ref& idx) {
                export_slide(g, self, deck.get(), idx.get(), output_template, exported_paths.get());
            });
        },
        [&] { close_and_quit(deck.get(), powerpoint.get()); });
    return exported_paths;
}

}  // namespace

const FunctionDef kExportSlidesToHighResPng =
    function_def("export_slides_to_high_res_png", kToImgApp, kDoc, kParams, export_slides);

}  // namespace zandrel
