// Keyword target location: ToImgApp.get_target_shapes_bbox_ratios.
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

Ref ratio(PyObject* shape, const char* edge, PyObject* extent) {
    Ref length = getattr(shape, edge);
    return check(PyNumber_TrueDivide(length.get(), extent));
}

Ref get_target_shapes_bbox_ratios(const Globals& g, Args args) {
    PyObject* pptx_path = args[1];
    PyObject* slide_index = args[2];
    PyObject* keyword = args[3];

    // The deck is parsed afresh at every call; nothing is kept between slides.
    Ref presentation = g["Presentation"];
    Ref prs = call(presentation.get(), {pptx_path});
    Ref slides = getattr(prs.get(), "slides");
    Ref one = integer(1);
    Ref position = check(PyNumber_Subtract(slide_index, one.get()));
    Ref slide = check(PyObject_GetItem(slides.get(), position.get()));
    Ref slide_width = getattr(prs.get(), "slide_width");
    Ref slide_height = getattr(prs.get(), "slide_height");

    Ref targets = check(PyList_New(0));
    Ref shapes = getattr(slide.get(), "shapes");
    Ref iterator = check(PyObject_GetIter(shapes.get()));
    Py_ssize_t idx = 0;
    for (;; ++idx) {
        Ref shape = Ref::steal(PyIter_Next(iterator.get()));
        if (!shape) {
            break;
        }
        if (!truthy(getattr(shape.get(), "has_text_frame").get())) {
            continue;
        }
        Ref frame = getattr(shape.get(), "text_frame");
        if (!truthy(getattr(frame.get(), "text").get())) {
            continue;
        }
        frame = getattr(shape.get(), "text_frame");
        Ref content = getattr(frame.get(), "text");
        if (!check_status(PySequence_Contains(content.get(), keyword))) {
            continue;
        }
        Ref left_ratio = ratio(shape.get(), "left", slide_width.get());
        Ref top_ratio = ratio(shape.get(), "top", slide_height.get());
        Ref width_ratio = ratio(shape.get(), "width", slide_width.get());
        Ref height_ratio = ratio(shape.get(), "height", slide_height.get());
        Ref index = check(PyLong_FromSsize_t(idx));
        Ref box = check(PyTuple_Pack(5, left_ratio.get(), top_ratio.get(), width_ratio.get(), height_ratio.get(),
                                     index.get()));
        check_status(PyList_Append(targets.get(), box.get()));
    }
    if (PyErr_Occurred()) {
        throw_error();
    }

    if (PyList_GET_SIZE(targets.get()) == 0) {
        Ref reason = message({"在投影片中找不到任何包含關鍵字 '", keyword, "' 的物件！"});
        PyErr_SetObject(PyExc_ValueError, reason.get());
        throw_error();
    }
    Ref count = check(PyLong_FromSsize_t(PyList_GET_SIZE(targets.get())));
    Ref log = g["log"];
    hollex::info(log.get(), message({"✅ 成功定位 ", count, " 個包含關鍵字 '", keyword, "' 的目標物件！"}));
    return targets;
}

const char* const kParams[] = {"self", "pptx_path", "slide_index", "keyword"};

}  // namespace

const FunctionSpec kGetTargetShapesBboxRatios = {
    "get_target_shapes_bbox_ratios",
    "ToImgApp.get_target_shapes_bbox_ratios",
    "\n"
    "        2. 使用 python-pptx 尋找包含特定關鍵字的所有物件，並計算它們在投影片中的相對比例座標。\n"
    "        ",
    kParams,
    4,
    0,
    get_target_shapes_bbox_ratios,
};

}  // namespace zandrel
