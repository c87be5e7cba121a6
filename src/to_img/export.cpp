// Slide export through PowerPoint: ToImgApp.export_slides_to_high_res_png.
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

// str(Path(value).resolve())
Ref resolved(const Globals& g, PyObject* value) {
    Ref path = make_path(g, value);
    Ref absolute = call_method(path.get(), "resolve");
    return check(PyObject_Str(absolute.get()));
}

Ref export_slides_to_high_res_png(const Globals& g, Args args) {
    PyObject* self = args[0];
    PyObject* pptx_path = args[1];
    PyObject* slide_indices = args[2];
    PyObject* output_template = args[3];

    Ref abs_pptx = resolved(g, pptx_path);

    // One PowerPoint and one opened deck serve the whole batch.
    Ref comtypes = g["comtypes"];
    Ref client = getattr(comtypes.get(), "client");
    Ref prog_id = text("Powerpoint.Application");
    Ref powerpoint = call_method(client.get(), "CreateObject", {prog_id.get()});
    Ref visible = integer(1);
    setattr(powerpoint.get(), "Visible", visible.get());
    Ref presentations = getattr(powerpoint.get(), "Presentations");
    Ref deck = call_method(presentations.get(), "Open", {abs_pptx.get()});

    Ref exported_paths = check(PyDict_New());
    try_finally(
        [&] {
            Ref png = text("PNG");
            Ref iterator = check(PyObject_GetIter(slide_indices));
            while (Ref idx = Ref::steal(PyIter_Next(iterator.get()))) {
                Ref slide = call_method(deck.get(), "Slides", {idx.get()});
                Ref output_png = call_method(output_template, "format", {}, {{"idx", idx.get()}});
                Ref abs_output = resolved(g, output_png.get());
                Ref scale_width = getattr(self, "scale_width");
                call_method(slide.get(), "Export", {abs_output.get(), png.get()},
                            {{"ScaleWidth", scale_width.get()}});
                check_status(PyObject_SetItem(exported_paths.get(), idx.get(), output_png.get()));
                Ref log = g["log"];
                hollex::info(log.get(), message({"✅ 已將第 ", idx, " 頁簡報匯出為高解析度全圖: ", output_png}));
            }
            if (PyErr_Occurred()) {
                throw_error();
            }
        },
        [&] {
            call_method(deck.get(), "Close");
            call_method(powerpoint.get(), "Quit");
        });
    return exported_paths;
}

const char* const kParams[] = {"self", "pptx_path", "slide_indices", "output_template"};

}  // namespace

const FunctionSpec kExportSlidesToHighResPng = {
    "export_slides_to_high_res_png",
    "ToImgApp.export_slides_to_high_res_png",
    "\n"
    "        1. 使用 Windows PowerPoint 將多個投影片頁面導出為高解析度圖片。\n"
    "        在背景啟動一次 PowerPoint，批次處理以提升效能。\n"
    "        ",
    kParams,
    4,
    0,
    export_slides_to_high_res_png,
};

}  // namespace zandrel
