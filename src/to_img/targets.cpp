// Keyword target location: ToImgApp.get_target_shapes_bbox_ratios.
//
//     def get_target_shapes_bbox_ratios(self, pptx_path, slide_index, keyword):
//         prs = Presentation(pptx_path)
//         slide = prs.slides[slide_index - 1]
//         slide_width = prs.slide_width
//         slide_height = prs.slide_height
//         targets = []
//         for idx, shape in enumerate(slide.shapes):
//             if shape.has_text_frame and shape.text_frame.text and keyword in shape.text_frame.text:
//                 targets.append((shape.left / slide_width, shape.top / slide_height,
//                                 shape.width / slide_width, shape.height / slide_height, idx))
//         if not targets:
//             raise ValueError(f"在投影片中找不到任何包含關鍵字 '{keyword}' 的物件！")
//         log.info(f"✅ 成功定位 {len(targets)} 個包含關鍵字 '{keyword}' 的目標物件！")
//         return targets
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const Str kPresentation("Presentation");
const Str kValueError("ValueError");
const Str kLog("log");
const Str kSlides("slides");
const Str kSlideWidth("slide_width");
const Str kSlideHeight("slide_height");
const Str kShapes("shapes");
const Str kHasTextFrame("has_text_frame");
const Str kTextFrame("text_frame");
const Str kText("text");
const Str kLeft("left");
const Str kTop("top");
const Str kWidth("width");
const Str kHeight("height");

const Message kNotFound("在投影片中找不到任何包含關鍵字 '{}' 的物件！");
const Message kFound("✅ 成功定位 {} 個包含關鍵字 '{}' 的目標物件！");

Ref ratio(PyObject* shape, const Str& edge, PyObject* extent) {
    Ref distance = getattr(shape, edge);
    return check(PyNumber_TrueDivide(distance.get(), extent));
}

// shape.text_frame.text
Ref frame_text(PyObject* shape) {
    Ref frame = getattr(shape, kTextFrame);
    return getattr(frame.get(), kText);
}

// Whether the shape's text holds the keyword. The text is fetched twice, as
// the Python condition fetches it: python-pptx makes a new text-frame object
// and joins the paragraphs afresh at each access, and a shape may answer the
// second differently, so one fetch would not be the same program.
bool holds_keyword(PyObject* shape, PyObject* keyword) {
    if (!truthy(getattr(shape, kHasTextFrame).get()) || !truthy(frame_text(shape).get())) {
        return false;
    }
    return check_status(PySequence_Contains(frame_text(shape).get(), keyword)) != 0;
}

Ref get_target_shapes_bbox_ratios(const Globals& g, Args args) {
    PyObject* pptx_path = args[1];
    PyObject* slide_index = args[2];
    PyObject* keyword = args[3];

    // The deck is parsed afresh at every call; nothing is kept between slides.
    Ref prs = call(g[kPresentation].get(), {pptx_path});
    Ref slides = getattr(prs.get(), kSlides);
    Ref one = integer(1);
    Ref position = check(PyNumber_Subtract(slide_index, one.get()));
    Ref slide = check(PyObject_GetItem(slides.get(), position.get()));
    Ref slide_width = getattr(prs.get(), kSlideWidth);
    Ref slide_height = getattr(prs.get(), kSlideHeight);

    Ref targets = check(PyList_New(0));
    Ref shapes = getattr(slide.get(), kShapes);
    builtins::enumerate(g, shapes.get(), 0, [&](const Ref& idx, const Ref& shape) {
        if (!holds_keyword(shape.get(), keyword)) {
            return;
        }
        Ref left_ratio = ratio(shape.get(), kLeft, slide_width.get());
        Ref top_ratio = ratio(shape.get(), kTop, slide_height.get());
        Ref width_ratio = ratio(shape.get(), kWidth, slide_width.get());
        Ref height_ratio = ratio(shape.get(), kHeight, slide_height.get());
        Ref box = check(PyTuple_Pack(5, left_ratio.get(), top_ratio.get(), width_ratio.get(), height_ratio.get(),
                                     idx.get()));
        check_status(PyList_Append(targets.get(), box.get()));
    });

    if (PyList_GET_SIZE(targets.get()) == 0) {
        Ref error_type = g[kValueError];
        raise_object(call(error_type.get(), {kNotFound({keyword})}).get());
    }
    hollex::info(g[kLog].get(), kFound({builtins::len(g, targets.get()), keyword}));
    return targets;
}

const char* const kParams[] = {"self", "pptx_path", "slide_index", "keyword"};

}  // namespace

const FunctionDef kGetTargetShapesBboxRatios = function_def(
    "get_target_shapes_bbox_ratios", "ToImgApp.get_target_shapes_bbox_ratios",
    "\n"
    "        2. 使用 python-pptx 尋找包含特定關鍵字的所有物件，並計算它們在投影片中的相對比例座標。\n"
    "        ",
    kParams, get_target_shapes_bbox_ratios);

}  // namespace zandrel
