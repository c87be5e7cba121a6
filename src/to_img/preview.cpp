// The Markdown preview document: generate_preview_content.
#include "pipeline.hpp"

namespace zandrel {

namespace {

// A two-column layout users can paste around the images.
const char kLayoutSnippet[] =
    "```markdown\n"
    "<div style=\"margin:0 30px ; display: flex; justify-content: space-between; align-items: flex-start; "
    "gap: 20px; margin-bottom: 5px;\" markdown=\"1\">\n"
    "<div style=\"margin: 0px 60px; width: 40%;\" markdown=\"1\">\n"
    "\n"
    "</div>\n"
    "\n"
    "<div style=\"margin: 0px -20px; margin-right: auto; width: 40%;\" markdown=\"1\">\n"
    "\n"
    "</div>\n"
    "</div>\n"
    "```\n";

void append(PyObject* list, const Ref& entry) { check_status(PyList_Append(list, entry.get())); }

Ref generate_preview_content(const Globals& g, Args args) {
    PyObject* cropped_images = args[0];

    Ref preview_content = check(PyList_New(0));
    append(preview_content.get(), text("# Image Previous Preview\n"));
    append(preview_content.get(), text("本文件由 `to_img` 自動產生，供快速預覽所有產出的裁剪影像檔案。\n"));

    Ref backslash = text("\\");
    Ref slash = text("/");
    Ref first_image = text("img1_slide1.gif");
    Ref empty = text("");
    Ref iterator = check(PyObject_GetIter(cropped_images));
    while (Ref img_path = Ref::steal(PyIter_Next(iterator.get()))) {
        Ref normalized_path = call_method(img_path.get(), "replace", {backslash.get(), slash.get()});
        Ref base_name = getattr(make_path(g, normalized_path.get()).get(), "name");
        if (check_status(PyObject_RichCompareBool(base_name.get(), first_image.get(), Py_EQ))) {
            append(preview_content.get(), text(kLayoutSnippet));
        }
        append(preview_content.get(), message({"#### ", base_name}));
        append(preview_content.get(), message({"`![", base_name, "](", normalized_path, ")`"}));
        append(preview_content.get(), empty);
        append(preview_content.get(), text("<div style=\"width: 50%;\" markdown=\"1\">"));
        append(preview_content.get(), empty);
        append(preview_content.get(), message({"![", base_name, "](", normalized_path, ")"}));
        append(preview_content.get(), empty);
        append(preview_content.get(), text("</div>"));
        append(preview_content.get(), empty);
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
    return preview_content;
}

const char* const kParams[] = {"cropped_images"};

}  // namespace

Ref make_path(const Globals& g, PyObject* value) {
    Ref path_type = g["Path"];
    return call(path_type.get(), {value});
}

const FunctionSpec kGeneratePreviewContent = {
    "generate_preview_content",
    "generate_preview_content",
    "\n    產生 markdown 預覽文件內容的列表。\n    ",
    kParams,
    1,
    0,
    generate_preview_content,
};

}  // namespace zandrel
