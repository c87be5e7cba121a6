// The Markdown preview document: generate_preview_content. A title and a
// line of introduction, then for each image (its path with forward slashes)
// its heading, a copyable reference and the image in a half-width block; the
// layout snippet goes in front of img1_slide1.gif. As plain Python:
// python_equivalent.generate_preview_content.
#include "pipeline.hpp"

namespace zandrel {

namespace {

const char kDoc[] = "\n    產生 markdown 預覽文件內容的列表。\n    ";

const char* const kParams[] = {"cropped_images"};

// A two-column layout users can paste around the images.
const Str kLayoutSnippet(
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
    "```\n");

void append(PyObject* list, Obj entry) { check_status(PyList_Append(list, entry.get())); }

// The entries of one image: the snippet in front of the first image of
// slide 1, then its heading, copyable reference and half-width block.
void add_image(const Globals& g, PyObject* preview_content, PyObject* img_path) {
    Ref normalized_path = call_method(img_path, Z_STR("replace"), {Z_STR("\\"), Z_STR("/")});
    Ref base_name = getattr(make_path(g, normalized_path.get()).get(), Z_STR("name"));
    if (check_status(PyObject_RichCompareBool(base_name.get(), Z_STR("img1_slide1.gif").get(), Py_EQ))) {
        append(preview_content, kLayoutSnippet);
    }
    append(preview_content, Z_MESSAGE("#### {}")({base_name}));
    append(preview_content, Z_MESSAGE("`![{}]({})`")({base_name, normalized_path}));
    append(preview_content, Z_STR(""));
    append(preview_content, Z_STR("<div style=\"width: 50%;\" markdown=\"1\">"));
    append(preview_content, Z_STR(""));
    append(preview_content, Z_MESSAGE("![{}]({})")({base_name, normalized_path}));
    append(preview_content, Z_STR(""));
    append(preview_content, Z_STR("</div>"));
    append(preview_content, Z_STR(""));
}

Ref generate_preview_content(const Globals& g, Args args) {
    Ref preview_content = check(PyList_New(0));
    append(preview_content.get(), Z_STR("# Image Previous Preview\n"));
    append(preview_content.get(), Z_STR("本文件由 `to_img` 自動產生，供快速預覽所有產出的裁剪影像檔案。\n"));
    for_each(args[0], [&](const Ref& img_path) { add_image(g, preview_content.get(), img_path.get()); });
    return preview_content;
}

}  // namespace

Ref make_path(const Globals& g, PyObject* value) { return call(g[Z_STR("Path")].get(), {value}); }

const FunctionDef kGeneratePreviewContent =
    function_def("generate_preview_content", nullptr, kDoc, kParams, generate_preview_content);

}  // namespace zandrel
