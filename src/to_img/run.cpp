// The conversion run: ToImgApp.run.
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

Ref result(bool success, const Ref& msg) { return check(PyTuple_Pack(2, success ? Py_True : Py_False, msg.get())); }

bool exists(const Globals& g, PyObject* path) {
    Ref p = make_path(g, path);
    return truthy(call_method(p.get(), "exists").get());
}

// The slide's exported image goes as soon as the slide is done.
void delete_exported_image(const Globals& g, PyObject* full_slide_png) {
    if (truthy(full_slide_png) && exists(g, full_slide_png)) {
        Ref p = make_path(g, full_slide_png);
        call_method(p.get(), "unlink");
    }
}

// While the slide loop runs, the automatic collector is off and each slide's
// garbage is collected when the slide is done, from the young generations
// alone: python-pptx's parsed parts refer to one another, so a parsed deck
// is freed only by the collector, and collecting what the slide made costs
// a fraction of a full collection of the process. A caller that turned the
// collector off finds nothing collected; the collector's state is restored
// however the loop ends.
class SlideCollector {
public:
    SlideCollector() noexcept : was_enabled_(PyGC_Disable() != 0) {}
    ~SlideCollector() {
        if (was_enabled_) {
            PyGC_Enable();
        }
    }
    SlideCollector(const SlideCollector&) = delete;
    SlideCollector& operator=(const SlideCollector&) = delete;

    // gc.collect(1): there is no C API for one generation.
    void after_slide() const {
        if (!was_enabled_) {
            return;
        }
        static PyObject* collect = nullptr;  // gc.collect, kept for the process
        if (collect == nullptr) {
            Ref gc = check(PyImport_ImportModule("gc"));
            collect = getattr(gc.get(), "collect").release();
        }
        Ref generation = integer(1);
        call(collect, {generation.get()});
    }

private:
    bool was_enabled_;
};

// One slide: locate its targets, cut them, collect the new images.
void process_slide(const Globals& g, PyObject* self, PyObject* pptx_filename, PyObject* idx,
                   PyObject* full_slide_png, PyObject* cropped_images, Ref& global_img_idx) {
    Ref keyword = getattr(self, "search_keyword");
    Ref targets = call_method(self, "get_target_shapes_bbox_ratios", {pptx_filename, idx, keyword.get()});
    Ref crop = g["crop_slide_targets"];
    Ref output_dir = getattr(self, "output_dir");
    Ref padding = getattr(self, "padding");
    Ref log = g["log"];
    Ref outcome = call(crop.get(), {},
                       {{"full_slide_png", full_slide_png},
                        {"targets", targets.get()},
                        {"output_dir", output_dir.get()},
                        {"padding", padding.get()},
                        {"start_img_idx", global_img_idx.get()},
                        {"slide_idx", idx},
                        {"logger", log.get()}});
    Ref pair[2];
    unpack(outcome.get(), pair, 2);
    Ref new_crops = std::move(pair[0]);
    global_img_idx = std::move(pair[1]);
    call_method(cropped_images, "extend", {new_crops.get()});
}

// Everything after the choice of the presentation; any Exception raised
// here becomes an unsuccessful run result in `run`.
Ref convert(const Globals& g, PyObject* self, PyObject* pptx_filename) {
    Ref total_slides;
    {
        // The parsed deck serves only to count the slides; it goes at once.
        Ref presentation = g["Presentation"];
        Ref prs = call(presentation.get(), {pptx_filename});
        Ref slides = getattr(prs.get(), "slides");
        Py_ssize_t slide_count = PyObject_Length(slides.get());
        if (slide_count < 0) {
            throw_error();
        }
        total_slides = check(PyLong_FromSsize_t(slide_count));
    }
    hollex::info(g["log"].get(), message({"✅ 📊 簡報檔案共有 ", total_slides, " 頁"}));

    Ref target_slides = getattr(self, "target_slides");
    Ref slide_indices = call_method(self, "parse_slide_indices", {target_slides.get(), total_slides.get()});
    if (!truthy(slide_indices.get())) {
        Ref msg = text("沒有指定 any 有效的投影片頁碼，結束執行。");
        hollex::warning(g["log"].get(), message({"⚠️ ", msg}));
        return result(false, msg);
    }
    hollex::info(g["log"].get(), message({"✅ 🎯 預計處理投影片頁碼: ", slide_indices}));

    Ref temp_template = text("temp_full_slide_{idx}.png");
    Ref output_dir = getattr(self, "output_dir");
    hollex::setup_output_dir(g, output_dir.get(), g["log"].get());
    Ref exported_files = call_method(self, "export_slides_to_high_res_png",
                                     {pptx_filename, slide_indices.get(), temp_template.get()});

    Ref cropped_images = check(PyList_New(0));
    Ref global_img_idx = integer(1);
    Ref iterator = check(PyObject_GetIter(slide_indices.get()));
    SlideCollector collector;
    while (Ref idx = Ref::steal(PyIter_Next(iterator.get()))) {
        hollex::info(g["log"].get(), message({"✅ 正在處理第 ", idx, " 頁 ---"}));
        Ref full_slide_png = call_method(exported_files.get(), "get", {idx.get()});
        if (!truthy(full_slide_png.get()) || !exists(g, full_slide_png.get())) {
            hollex::warning(g["log"].get(), message({"⚠️ 找不到第 ", idx, " 頁的簡報匯出圖片，略過該頁。"}));
            continue;
        }
        try_finally(
            [&] {
                try {
                    process_slide(g, self, pptx_filename, idx.get(), full_slide_png.get(), cropped_images.get(),
                                  global_img_idx);
                } catch (PyException& e) {
                    if (!e.matches(PyExc_Exception)) {
                        throw;
                    }
                    in_handler(e, [&] {
                        hollex::error(g["log"].get(), message({"❌ 處理第 ", idx, " 頁時發生錯誤: ", e.value()}));
                    });
                }
            },
            [&] { delete_exported_image(g, full_slide_png.get()); });
        collector.after_slide();
    }
    if (PyErr_Occurred()) {
        throw_error();
    }

    if (PyList_GET_SIZE(cropped_images.get()) != 0) {
        const char* preview_md_path = "img_previous.md";
        Ref generate = g["generate_preview_content"];
        Ref preview_content = call(generate.get(), {cropped_images.get()});
        Ref newline = text("\n");
        Ref document = check(PyUnicode_Join(newline.get(), preview_content.get()));
        hollex::save_local_file_content(g, preview_md_path, document.get(), "預覽文件", g["log"].get());
        hollex::info(g["log"].get(), message({"🎉 【預覽生成成功】已將影像連結寫入: ", preview_md_path}));
    }

    Ref one = integer(1);
    Ref count = check(PyNumber_Subtract(global_img_idx.get(), one.get()));
    Ref msg = message({"ToImg executed successfully. Processed ", count, " target images."});
    hollex::info(g["log"].get(), message({"🎉 ", msg}));
    return result(true, msg);
}

Ref run(const Globals& g, Args args) {
    PyObject* self = args[0];

    hollex::info(g["log"].get(), text("✅ 🚀 Starting ToImg process. Please select a PowerPoint file."));
    Ref selected_files = hollex::scan_and_select_presentation(g, g["log"].get());
    if (!truthy(selected_files.get())) {
        Ref msg = text("未選取任何有效簡報檔案，結束執行。");
        hollex::warning(g["log"].get(), message({"⚠️ ", msg}));
        return result(false, msg);
    }
    Ref first = item(selected_files.get(), 0);
    Ref pptx_filename = item(first.get(), 0);

    try {
        return convert(g, self, pptx_filename.get());
    } catch (PyException& e) {
        if (!e.matches(PyExc_Exception)) {
            throw;
        }
        Ref msg;
        in_handler(e, [&] {
            msg = message({"運行發生全域錯誤: ", e.value()});
            hollex::error(g["log"].get(), message({"❌ ", msg}));
        });
        return result(false, msg);
    }
}

const char* const kParams[] = {"self"};

}  // namespace

const FunctionSpec kRun = {"run", "ToImgApp.run", nullptr, kParams, 1, 0, run};

}  // namespace zandrel
