// The conversion run: ToImgApp.run. The presentation is chosen (none
// chosen ends the run), its slides counted and the selection parsed (an
// empty one ends the run). The output folder is prepared and the chosen
// slides exported in one batch; then each slide's targets are located and
// cut, a failing slide logged and the next one taken, and its exported image
// deleted whatever happens. The preview is written when anything was cut.
// Any other error ends the run with an unsuccessful result. The whole run
// as plain Python: python_equivalent.ToImgApp.run.
//
// Besides, the slide loop keeps memory level by collecting each slide's
// young garbage (SlideCollector below).
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

namespace zandrel {

namespace {

const char* const kParams[] = {"self"};

Ref result(bool success, Obj msg) { return check(PyTuple_Pack(2, success ? Py_True : Py_False, msg.get())); }

// log.warning(f"⚠️ {msg}"); return False, msg
Ref give_up(const Globals& g, const Str& msg) {
    hollex::warning(g[Z_STR("log")].get(), [&] { return Z_MESSAGE("⚠️ {}")({msg}); });
    return result(false, msg);
}

// Path(path).exists()
bool exists(const Globals& g, PyObject* path) {
    return truthy(call_method(make_path(g, path).get(), Z_STR("exists")).get());
}

// After each slide, when the collector is enabled at that moment and the
// slide made enough to reach the young generation's threshold (the young
// generation is past it, or the automatic collector has moved objects on to
// the middle one since its last collection), the young generations are
// collected (gc.collect(1)): python-pptx's parsed parts refer to one
// another, so a parsed deck is freed only by the collector, and collecting
// what the slides made costs a fraction of a full collection of the process.
// A slide that parses a deck makes far more than the threshold, so in a real
// run every slide is collected; a slide that made little garbage leaves it
// for a later one, as the automatic collector would.
//
// The collector itself is never switched on or off: code called during the
// loop finds it as the caller left it, and whatever that code does to it
// stays (a collector it turns off is not collected with afterwards).
class SlideCollector {
public:
    SlideCollector() : gc_(gc_module()), young_collections_(item(call_method(gc_, Z_STR("get_count")).get(), 1)) {}

    void after_slide() {
        if (!PyGC_IsEnabled()) {
            return;
        }
        PyObject* gc = gc_;
        if (!threshold_) {
            threshold_ = item(call_method(gc, Z_STR("get_threshold")).get(), 0);
        }
        Ref counts = call_method(gc, Z_STR("get_count"));
        Ref young = item(counts.get(), 0);
        Ref young_collections = item(counts.get(), 1);
        const bool moved_on = young_collections_ && check_status(PyObject_RichCompareBool(
                                                        young_collections.get(), young_collections_.get(), Py_GT));
        if (moved_on || check_status(PyObject_RichCompareBool(young.get(), threshold_.get(), Py_GE))) {
            call_method(gc, Z_STR("collect"), {Z_INT(1)});
            young_collections = item(call_method(gc, Z_STR("get_count")).get(), 1);
        }
        young_collections_ = young_collections;
    }

private:
    // The C API has no call for the young generations alone, nor for their
    // size: the gc module's functions serve, the module kept for the process
    // like the names.
    static PyObject* gc_module() {
        static PyObject* gc = nullptr;
        if (gc == nullptr) {
            gc = check(PyImport_Import(Z_STR("gc").get())).release();
        }
        return gc;
    }

    PyObject* gc_;
    Ref threshold_;          // of the young generation, read at the first check
    Ref young_collections_;  // young collections since the last of the middle generation, at the last check
};

// What the slide loop keeps.
struct Progress {
    Ref cropped_images;
    Ref global_img_idx;
};

// The guarded step of one slide: locate its targets, cut them, collect the
// new images.
void process_slide(const Globals& g, PyObject* self, PyObject* pptx_filename, PyObject* idx, PyObject* full_slide_png,
                   Progress& progress) {
    Method locate(self, Z_STR("get_target_shapes_bbox_ratios"));
    Ref keyword = getattr(self, Z_STR("search_keyword"));
    Ref targets = locate({pptx_filename, idx, keyword});
    Ref crop = g[Z_STR("crop_slide_targets")];
    Ref output_dir = getattr(self, Z_STR("output_dir"));
    Ref padding = getattr(self, Z_STR("padding"));
    Ref logger = g[Z_STR("log")];
    Ref outcome =
        call(crop.get(), {},
             Z_KEYWORDS("full_slide_png", "targets", "output_dir", "padding", "start_img_idx", "slide_idx", "logger"),
             {full_slide_png, targets, output_dir, padding, progress.global_img_idx, idx, logger});
    Ref pair[2];  // new_crops, global_img_idx
    unpack(outcome.get(), pair, 2);
    progress.global_img_idx = std::move(pair[1]);
    // cropped_images.extend(new_crops); the list is the loop's own, so an
    // exact list or tuple is added directly.
    PyObject* images = progress.cropped_images.get();
    if (PyList_CheckExact(pair[0].get()) || PyTuple_CheckExact(pair[0].get())) {
        const Py_ssize_t end = PyList_GET_SIZE(images);
        check_status(PyList_SetSlice(images, end, end, pair[0].get()));
    } else {
        call_method(images, Z_STR("extend"), {pair[0]});
    }
}

// One slide of the loop, its exported image deleted as a `finally` would.
void slide_step(const Globals& g, PyObject* self, PyObject* pptx_filename, PyObject* exported_files, PyObject* idx,
                Progress& progress) {
    hollex::info(g[Z_STR("log")].get(), [&] { return Z_MESSAGE("✅ 正在處理第 {} 頁 ---")({idx}); });
    Ref full_slide_png = get(exported_files, idx, nullptr);
    if (!truthy(full_slide_png.get()) || !exists(g, full_slide_png.get())) {
        hollex::warning(g[Z_STR("log")].get(), [&] {
            return Z_MESSAGE("⚠️ 找不到第 {} 頁的簡報匯出圖片，略過該頁。")({idx});
        });
        return;
    }
    try_finally(
        [&] {
            catch_exception(
                g, [&] { process_slide(g, self, pptx_filename, idx, full_slide_png.get(), progress); },
                [&](const PyException& e) {
                    hollex::error(g[Z_STR("log")].get(), [&] {
                        return Z_MESSAGE("❌ 處理第 {} 頁時發生錯誤: {}")({idx, e.value()});
                    });
                });
        },
        [&] {
            if (truthy(full_slide_png.get()) && exists(g, full_slide_png.get())) {
                call_method(make_path(g, full_slide_png.get()).get(), Z_STR("unlink"));
            }
        });
}

Progress slide_loop(const Globals& g, PyObject* self, PyObject* pptx_filename, PyObject* slide_indices,
                    PyObject* exported_files) {
    Progress progress{check(PyList_New(0)), Ref::borrow(Z_INT(1).get())};
    SlideCollector collector;
    for_each(slide_indices, [&](const Ref& idx) {
        slide_step(g, self, pptx_filename, exported_files, idx.get(), progress);
        collector.after_slide();
    });
    return progress;
}

void write_preview(const Globals& g, PyObject* cropped_images) {
    Ref preview_content = call(g[Z_STR("generate_preview_content")].get(), {cropped_images});
    hollex::save_preview(g, Z_STR("img_previous.md").get(),
                         [&] { return check(PyUnicode_Join(Z_STR("\n").get(), preview_content.get())); });
    hollex::info(g[Z_STR("log")].get(),
                 [&] { return Z_MESSAGE("🎉 【預覽生成成功】已將影像連結寫入: {}")({Z_STR("img_previous.md")}); });
}

// prs = Presentation(pptx_filename); total_slides = len(prs.slides), logged.
// `prs` is the run's local: it is let go when the run returns, as the
// Python function's frame lets it go.
Ref count_slides(const Globals& g, PyObject* pptx_filename, Ref& prs) {
    prs = call(g[Z_STR("Presentation")].get(), {pptx_filename});
    Ref len = g[Z_STR("len")];
    Ref total_slides = builtins::len(g, len, getattr(prs.get(), Z_STR("slides")).get());
    hollex::info(g[Z_STR("log")].get(), [&] { return Z_MESSAGE("✅ 📊 簡報檔案共有 {} 頁")({total_slides}); });
    return total_slides;
}

// Everything after the choice of the presentation; any Exception raised
// here becomes an unsuccessful run result in `run`.
Ref convert(const Globals& g, PyObject* self, PyObject* pptx_filename, Ref& prs) {
    Ref total_slides = count_slides(g, pptx_filename, prs);
    Method parse(self, Z_STR("parse_slide_indices"));
    Ref target_slides = getattr(self, Z_STR("target_slides"));
    Ref slide_indices = parse({target_slides, total_slides});
    if (!truthy(slide_indices.get())) {
        return give_up(g, Z_STR("沒有指定 any 有效的投影片頁碼，結束執行。"));
    }
    hollex::info(g[Z_STR("log")].get(), [&] { return Z_MESSAGE("✅ 🎯 預計處理投影片頁碼: {}")({slide_indices}); });

    hollex::setup_output_dir(g, [&] { return getattr(self, Z_STR("output_dir")); });
    Ref exported_files = call_method(self, Z_STR("export_slides_to_high_res_png"),
                                     {pptx_filename, slide_indices, Z_STR("temp_full_slide_{idx}.png")});
    Progress progress = slide_loop(g, self, pptx_filename, slide_indices.get(), exported_files.get());
    if (PyList_GET_SIZE(progress.cropped_images.get()) != 0) {
        write_preview(g, progress.cropped_images.get());
    }

    Ref count = check(PyNumber_Subtract(progress.global_img_idx.get(), Z_INT(1).get()));
    Ref msg = Z_MESSAGE("ToImg executed successfully. Processed {} target images.")({count});
    hollex::info(g[Z_STR("log")].get(), [&] { return Z_MESSAGE("🎉 {}")({msg}); });
    return result(true, msg);
}

Ref run(const Globals& g, Args args) {
    PyObject* self = args[0];

    hollex::info(g[Z_STR("log")].get(), Z_STR("✅ 🚀 Starting ToImg process. Please select a PowerPoint file."));
    Ref selected_files = hollex::scan_and_select_presentation(g);
    if (!truthy(selected_files.get())) {
        return give_up(g, Z_STR("未選取任何有效簡報檔案，結束執行。"));
    }
    Ref pptx_filename = item(item(selected_files.get(), 0).get(), 0);

    Ref prs;
    return catch_exception(
        g, [&] { return convert(g, self, pptx_filename.get(), prs); },
        [&](const PyException& e) {
            Ref msg = Z_MESSAGE("運行發生全域錯誤: {}")({e.value()});
            hollex::error(g[Z_STR("log")].get(), [&] { return Z_MESSAGE("❌ {}")({msg}); });
            return result(false, msg);
        });
}

}  // namespace

const FunctionDef kRun = function_def("run", kToImgApp, nullptr, kParams, run);

}  // namespace zandrel
