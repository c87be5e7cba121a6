// Keyword target location: ToImgApp.get_target_shapes_bbox_ratios. Each
// shape of the slide whose text holds the keyword gives its box as fractions
// of the slide's width and height, and its index among the slide's shapes;
// a slide without one is a ValueError. As plain Python:
// python_equivalent.ToImgApp.get_target_shapes_bbox_ratios.
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const char kDoc[] =
    "\n"
    "        2. 使用 python-pptx 尋找包含特定關鍵字的所有物件，並計算它們在投影片中的相對比例座標。\n"
    "        ";

const char* const kParams[] = {"self", "pptx_path", "slide_index", "keyword"};

Ref ratio(PyObject* shape, const Str& edge, PyObject* extent) {
    Ref distance = getattr(shape, edge);
    return check(PyNumber_TrueDivide(distance.get(), extent));
}

// shape.text_frame.text
Ref frame_text(PyObject* shape) {
    Ref frame = getattr(shape, Z_STR("text_frame"));
    return getattr(frame.get(), Z_STR("text"));
}

// Whether the shape's text holds the keyword. The text is fetched twice, as
// the Python condition fetches it: python-pptx makes a new text-frame object
// and joins the paragraphs afresh at each access, and a shape may answer the
// second differently, so one fetch would not be the same program.
bool holds_keyword(PyObject* shape, PyObject* keyword) {
    if (!truthy(getattr(shape, Z_STR("has_text_frame")).get()) || !truthy(frame_text(shape).get())) {
        return false;
    }
    return check_status(PySequence_Contains(frame_text(shape).get(), keyword)) != 0;
}

// raise ValueError(f"在投影片中找不到任何包含關鍵字 '{keyword}' 的物件！")
[[noreturn]] void raise_not_found(const Globals& g, PyObject* keyword) {
    Ref error_type = g[Z_STR("ValueError")];
    raise_object(call(error_type.get(), {Z_MESSAGE("在投影片中找不到任何包含關鍵字 '{}' 的物件！")({keyword})}).get());
}

Ref locate_targets(const Globals& g, Args args) {
    PyObject* pptx_path = args[1];
    PyObject* slide_index = args[2];
    PyObject* keyword = args[3];

    // The deck is parsed afresh at every call; nothing is kept between slides.
    Ref prs = call(g[Z_STR("Presentation")].get(), {pptx_path});
    Ref slides = getattr(prs.get(), Z_STR("slides"));
    const Int& one = Z_INT(1);
    Ref position = check(PyNumber_Subtract(slide_index, one.get()));
    Ref slide = check(PyObject_GetItem(slides.get(), position.get()));
    Ref slide_width = getattr(prs.get(), Z_STR("slide_width"));
    Ref slide_height = getattr(prs.get(), Z_STR("slide_height"));

    Ref targets = check(PyList_New(0));
    Ref enumerate = g[Z_STR("enumerate")];
    Ref shapes = getattr(slide.get(), Z_STR("shapes"));
    builtins::enumerate(enumerate, shapes.get(), nullptr, [&](const Ref& idx, const Ref& shape) {
        if (!holds_keyword(shape.get(), keyword)) {
            return;
        }
        Ref left_ratio = ratio(shape.get(), Z_STR("left"), slide_width.get());
        Ref top_ratio = ratio(shape.get(), Z_STR("top"), slide_height.get());
        Ref width_ratio = ratio(shape.get(), Z_STR("width"), slide_width.get());
        Ref height_ratio = ratio(shape.get(), Z_STR("height"), slide_height.get());
        Ref box =
            check(PyTuple_Pack(5, left_ratio.get(), top_ratio.get(), width_ratio.get(), height_ratio.get(), idx.get()));
        check_status(PyList_Append(targets.get(), box.get()));
    });

    if (PyList_GET_SIZE(targets.get()) == 0) {
        raise_not_found(g, keyword);
    }
    hollex::info(g[Z_STR("log")].get(), [&] {
        Ref count = builtins::len(g, g[Z_STR("len")], targets.get());
        return Z_MESSAGE("✅ 成功定位 {} 個包含關鍵字 '{}' 的目標物件！")({count, keyword});
    });
    return targets;
}

}  // namespace

const FunctionDef kGetTargetShapesBboxRatios =
    function_def("get_target_shapes_bbox_ratios", kToImgApp, kDoc, kParams, locate_targets);

}  // namespace zandrel
