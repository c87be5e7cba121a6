// Target cropping: crop_slide_targets. The slide image is opened once (an
// image that cannot be read is logged and nothing is cut); each target then
// takes the next cut number and its file name, gets its pixel box from its
// ratios, the padding and the image's edges, and is cut and saved. A
// region's failure is logged and the next region cut. The whole step as
// plain Python: python_equivalent.crop_slide_targets (and save_cut).
//
// A box stays on the slide image: after the exchange an edge that a negative
// padding moved past the opposite one is clamped to the image again, and a
// box left with no area is the region's error, with no file written (a
// marker off the slide, or one whose edges meet after the padding).
//
// A cut is never written through whatever is at its name by then, and
// nothing is left half-written: save_cut (below) saves it under a fresh name
// beside the final one and moves it over that name once it is complete.
#include "builtins.hpp"
#include "hollex.hpp"
#include "pipeline.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

#ifdef _WIN32
#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zandrel {

namespace {

const char kDoc[] = "\n    使用 Pillow 讀取簡報投影片全圖，並根據比例動態裁切所有目標區域。\n    ";

const char* const kParams[] = {
    "full_slide_png", "targets", "output_dir", "padding", "start_img_idx", "slide_idx", "logger",
};

// ---- the crop box --------------------------------------------------------
//
// Each edge is one product truncated toward zero, moved outward by the
// padding and clamped on its own side only; then each pair is put in order.
// The built-in names are looked up where Python looks them up: `max` (or
// `min`) first, then `int`, then the arithmetic.

// max(0, int(ratio * extent) - padding): a left or top edge.
Ref near_edge(const Globals& g, PyObject* ratio, PyObject* extent, PyObject* padding) {
    Ref max = g[Z_STR("max")];
    Ref to_int = g[Z_STR("int")];
    Ref product = check(PyNumber_Multiply(ratio, extent));
    Ref moved = check(PyNumber_Subtract(builtins::to_int(to_int, product.get()).get(), padding));
    return builtins::max(g, max, Z_INT(0).get(), moved.get());
}

// min(extent, int((start + size) * extent) + padding): a right or bottom edge.
Ref far_edge(const Globals& g, PyObject* start, PyObject* size, PyObject* extent, PyObject* padding) {
    Ref min = g[Z_STR("min")];
    Ref to_int = g[Z_STR("int")];
    Ref end = check(PyNumber_Add(start, size));
    Ref product = check(PyNumber_Multiply(end.get(), extent));
    Ref moved = check(PyNumber_Add(builtins::to_int(to_int, product.get()).get(), padding));
    return builtins::min(g, min, extent, moved.get());
}

// if low > high: low, high = high, low
void order(Ref& low, Ref& high) {
    if (check_status(PyObject_RichCompareBool(low.get(), high.get(), Py_GT))) {
        std::swap(low, high);
    }
}

// low = max(0, low), high = min(extent, high) for an edge pair already in
// order: the exchange may have moved an edge past the image.
Ref clamp_low(const Globals& g, PyObject* low) {
    Ref max = g[Z_STR("max")];
    return builtins::max(g, max, Z_INT(0).get(), low);
}

Ref clamp_high(const Globals& g, PyObject* high, PyObject* extent) {
    Ref min = g[Z_STR("min")];
    return builtins::min(g, min, extent, high);
}

// The pixel box (x1, y1, x2, y2) of a target whose ratios are `box[0..3]`
// (left, top, width, height) on an image of `img_w` x `img_h`.
Ref crop_box(const Globals& g, const Ref* box, PyObject* img_w, PyObject* img_h, PyObject* padding) {
    Ref x1 = near_edge(g, box[0].get(), img_w, padding);
    Ref y1 = near_edge(g, box[1].get(), img_h, padding);
    Ref x2 = far_edge(g, box[0].get(), box[2].get(), img_w, padding);
    Ref y2 = far_edge(g, box[1].get(), box[3].get(), img_h, padding);
    order(x1, x2);
    order(y1, y2);
    x1 = clamp_low(g, x1.get());
    y1 = clamp_low(g, y1.get());
    x2 = clamp_high(g, x2.get(), img_w);
    y2 = clamp_high(g, y2.get(), img_h);
    return check(PyTuple_Pack(4, x1.get(), y1.get(), x2.get(), y2.get()));
}

bool at_least(PyObject* a, PyObject* b) { return check_status(PyObject_RichCompareBool(a, b, Py_GE)) != 0; }

// if x1 >= x2 or y1 >= y2: raise ValueError(...): a box with no area is not cut.
void require_area(const Globals& g, PyObject* pixels, PyObject* img_w, PyObject* img_h) {
    PyObject* x1 = PyTuple_GET_ITEM(pixels, 0);
    PyObject* y1 = PyTuple_GET_ITEM(pixels, 1);
    PyObject* x2 = PyTuple_GET_ITEM(pixels, 2);
    PyObject* y2 = PyTuple_GET_ITEM(pixels, 3);
    if (!at_least(x1, x2) && !at_least(y1, y2)) {
        return;
    }
    Ref value_error = g[Z_STR("ValueError")];
    Ref reason = Z_MESSAGE(
        "region ({}, {}, {}, {}) has no area on the {}x{} slide image (the marker lies off the slide, or its edges "
        "meet after the padding)")({x1, y1, x2, y2, img_w, img_h});
    raise_object(call(value_error.get(), {reason}).get());
}

// ---- saving a cut --------------------------------------------------------

// What is at the path a str names, as the file system sees the name Python
// would open (PyUnicode_FSConverter's bytes; the wide text on Windows). A
// name no file can have (a NUL in it, a character the file system encoding
// cannot take) is `unnamed`: there is nothing to look at, and the save that
// follows fails as it fails in Python.
#ifdef _WIN32
class FileAt {
public:
    explicit FileAt(PyObject* path) {
        Py_ssize_t size = 0;
        wchar_t* wide = PyUnicode_AsWideCharString(path, &size);
        if (wide == nullptr) {
            PyErr_Clear();  // the save reports it
            return;
        }
        named_ = std::wcslen(wide) == static_cast<size_t>(size);
        path_ = std::filesystem::path(std::wstring(wide, static_cast<size_t>(size)));
        PyMem_Free(wide);
    }
    bool unnamed() const noexcept { return !named_; }
    bool exists() const {
        std::error_code status;
        return named_ && std::filesystem::exists(std::filesystem::symlink_status(path_, status));
    }
    void remove() const noexcept {
        std::error_code status;
        if (named_) {
            std::filesystem::remove(path_, status);
        }
    }

private:
    bool named_ = false;
    std::filesystem::path path_;
};
#else
class FileAt {
public:
    explicit FileAt(PyObject* path) {
        PyObject* encoded = nullptr;
        if (PyUnicode_FSConverter(path, &encoded) == 0) {
            PyErr_Clear();  // the save reports it
            return;
        }
        encoded_ = Ref::steal(encoded);
    }
    bool unnamed() const noexcept { return !encoded_; }
    bool exists() const {
        struct stat status;
        return encoded_ && lstat(PyBytes_AS_STRING(encoded_.get()), &status) == 0;
    }
    void remove() const noexcept {
        if (encoded_) {
            unlink(PyBytes_AS_STRING(encoded_.get()));
        }
    }

private:
    Ref encoded_;
};
#endif

// Where the file name starts in a cut's path text: after the last separator
// (on Windows also after '/' and a drive's ':').
Py_ssize_t name_start(PyObject* path) {
    for (Py_ssize_t i = PyUnicode_GetLength(path); i > 0; --i) {
        const Py_UCS4 c = PyUnicode_ReadChar(path, i - 1);
#ifdef _WIN32
        if (c == '\\' || c == '/' || c == ':') {
            return i;
        }
#else
        if (c == '/') {
            return i;
        }
#endif
    }
    return 0;
}

// Eight hex digits no one can guess before the run: a generator seeded once
// per process from the system's source of randomness (the clock where there
// is none). Called with the GIL held, like everything here.
unsigned random_tag() {
    static std::mt19937 generator = [] {
        std::mt19937::result_type seed = 0;
        try {
            std::random_device device;
            seed = device();
        } catch (const std::exception&) {
            seed = static_cast<std::mt19937::result_type>(
                std::chrono::high_resolution_clock::now().time_since_epoch().count());
        }
        return std::mt19937(seed);
    }();
    return static_cast<unsigned>(generator());
}

// A fresh name beside `final_crop_img` for the new image while it is written:
// in the same directory (so that the move is a rename), hidden and unlike any
// cut's name (".img3_slide2.gif.1f2e3d4c.gif"), free, and ending in ".gif" so
// that the format still follows from the name.
Ref fresh_name_beside(PyObject* final_crop_img) {
    const Py_ssize_t split = name_start(final_crop_img);
    Ref head = check(PyUnicode_Substring(final_crop_img, 0, split));
    Ref name = check(PyUnicode_Substring(final_crop_img, split, PyUnicode_GetLength(final_crop_img)));
    for (;;) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", random_tag());
        Ref beside = check(PyUnicode_FromFormat("%U.%U.%s.gif", head.get(), name.get(), tag));
        const FileAt at(beside.get());
        if (at.unnamed() || !at.exists()) {
            return beside;
        }
    }
}

// os.replace(source, target), whatever the module's `os` names: the move is
// this module's own step, not a call of the code it stands for.
void replace_file(PyObject* source, PyObject* target) {
    static PyObject* os = nullptr;  // kept for the process, like the names
    if (os == nullptr) {
        os = check(PyImport_ImportModule("os")).release();
    }
    call_method(os, Z_STR("replace"), {source, target});
}

// cropped_img.save(final_crop_img), never through whatever is at the final
// name by the time the cut is saved (a link planted there is replaced, not
// written through) and with nothing of the user's left half-written: the cut
// is saved under a fresh name beside the final one and then moved over it, so
// an earlier image there is replaced whole or not at all. If the save or the
// move fails, the file beside is removed and the save's (or the move's) error
// goes on.
void save_cut(PyObject* cropped_img, PyObject* final_crop_img) {
    Method save(cropped_img, Z_STR("save"));
    if (!PyUnicode_Check(final_crop_img)) {
        save({final_crop_img});
        return;
    }
    Ref beside = fresh_name_beside(final_crop_img);
    const FileAt written(beside.get());
    try {
        save({beside});
        replace_file(beside.get(), final_crop_img);
    } catch (PyException&) {
        written.remove();
        throw;
    }
}

// ---- the steps -----------------------------------------------------------

// What one call works with.
struct Cut {
    const Globals& g;
    PyObject* output_dir;
    PyObject* padding;
    PyObject* slide_idx;
    PyObject* logger;
    PyObject* cropped_images;
    Ref img;
    Ref size[2];  // img_w, img_h
};

// img = Image.open(full_slide_png); img_w, img_h = img.size. False when the
// image cannot be read (logged).
bool open_slide_image(Cut& cut, PyObject* full_slide_png) {
    return catch_exception(
        cut.g,
        [&] {
            cut.img = call_method(cut.g[Z_STR("Image")].get(), Z_STR("open"), {full_slide_png});
            unpack(getattr(cut.img.get(), Z_STR("size")).get(), cut.size, 2);
            return true;
        },
        [&](const PyException& e) {
            hollex::error(cut.logger, [&] {
                return Z_MESSAGE("❌ 無法讀取投影片圖片 {}: {}")({full_slide_png, e.value()});
            });
            return false;
        });
}

// One target: its file name and box, then the cut, its save and its line.
void cut_target(Cut& cut, PyObject* target, PyObject* region, Ref& current_idx) {
    Ref box[5];  // left_r, top_r, width_r, height_r, shape_idx
    unpack(target, box, 5);
    Ref str = cut.g[Z_STR("str")];
    Ref directory = make_path(cut.g, cut.output_dir);
    // The cut's name; the Python side keeps this pattern in hollex.cut_names.
    Ref name = Z_MESSAGE("img{}_slide{}.gif")({current_idx, cut.slide_idx});
    Ref joined = check(PyNumber_TrueDivide(directory.get(), name.get()));
    Ref final_crop_img = builtins::str(str, joined.get());
    const Int& one = Z_INT(1);
    current_idx = check(PyNumber_InPlaceAdd(current_idx.get(), one.get()));
    Ref pixels = crop_box(cut.g, box, cut.size[0].get(), cut.size[1].get(), cut.padding);

    catch_exception(
        cut.g,
        [&] {
            require_area(cut.g, pixels.get(), cut.size[0].get(), cut.size[1].get());
            Ref cropped_img = call_method(cut.img.get(), Z_STR("crop"), {pixels});
            save_cut(cropped_img.get(), final_crop_img.get());
            check_status(PyList_Append(cut.cropped_images, final_crop_img.get()));
            hollex::info(cut.logger, [&] {
                return Z_MESSAGE("🎉 【第 {} 頁區域 {} 裁切成功】已儲存為: {}")({cut.slide_idx, region, final_crop_img});
            });
        },
        [&](const PyException& e) {
            hollex::error(cut.logger, [&] {
                return Z_MESSAGE("❌ 裁切第 {} 頁區域 {} 時發生錯誤: {}")({cut.slide_idx, region, e.value()});
            });
        });
}

Ref crop_slide_targets(const Globals& g, Args args) {
    PyObject* full_slide_png = args[0];
    PyObject* targets = args[1];
    PyObject* start_img_idx = args[4];
    Ref logger = truthy(args[6]) ? Ref::borrow(args[6]) : g[Z_STR("log")];
    Ref cropped_images = check(PyList_New(0));
    Cut cut{g, args[2], args[3], args[5], logger.get(), cropped_images.get(), Ref(), {}};

    if (!open_slide_image(cut, full_slide_png)) {
        return check(PyTuple_Pack(2, cropped_images.get(), start_img_idx));
    }
    Ref current_idx = Ref::borrow(start_img_idx);
    builtins::enumerate(g[Z_STR("enumerate")], targets, Z_INT(1).get(), [&](const Ref& region, const Ref& target) {
        cut_target(cut, target.get(), region.get(), current_idx);
    });
    return check(PyTuple_Pack(2, cropped_images.get(), current_idx.get()));
}

}  // namespace

const FunctionDef kCropSlideTargets = function_def<1>("crop_slide_targets", nullptr, kDoc, kParams, crop_slide_targets);

}  // namespace zandrel
