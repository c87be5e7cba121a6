// Target cropping: crop_slide_targets.
#include "hollex.hpp"
#include "pipeline.hpp"

#include <filesystem>
#include <string>
#include <system_error>

namespace zandrel {

namespace {

// int(ratio * extent) + offset, with the interpreter's own arithmetic so
// that every number type and every float rounds exactly as it does.
Ref edge(PyObject* ratio, PyObject* extent) {
    Ref product = check(PyNumber_Multiply(ratio, extent));
    return check(PyNumber_Long(product.get()));
}

// max(low, value) and min(high, value), as the built-ins pick: the first
// argument wins a tie.
Ref at_least(PyObject* low, const Ref& value) {
    return check_status(PyObject_RichCompareBool(value.get(), low, Py_GT)) ? value : Ref::borrow(low);
}

Ref at_most(PyObject* high, const Ref& value) {
    return check_status(PyObject_RichCompareBool(value.get(), high, Py_LT)) ? value : Ref::borrow(high);
}

void order(Ref& low, Ref& high) {
    if (check_status(PyObject_RichCompareBool(low.get(), high.get(), Py_GT))) {
        std::swap(low, high);
    }
}

// The file-system path named by a str, in the form the interpreter's own
// file functions pass to the system.
std::filesystem::path file_path(PyObject* path) {
#ifdef _WIN32
    Py_ssize_t size = 0;
    wchar_t* wide = PyUnicode_AsWideCharString(path, &size);
    if (wide == nullptr) {
        throw_error();
    }
    std::filesystem::path result(std::wstring(wide, static_cast<size_t>(size)));
    PyMem_Free(wide);
    return result;
#else
    Ref encoded = check(PyUnicode_EncodeFSDefault(path));
    return std::filesystem::path(
        std::string(PyBytes_AS_STRING(encoded.get()), static_cast<size_t>(PyBytes_GET_SIZE(encoded.get()))));
#endif
}

// cropped_img.save(final_crop_img). When the save fails, a file it created
// is removed, so that no half-written image stays behind; a file that was
// there before the call is left alone. The save's error goes on either way.
void save_cut(PyObject* cropped_img, PyObject* final_crop_img) {
    if (!PyUnicode_Check(final_crop_img)) {
        call_method(cropped_img, "save", {final_crop_img});
        return;
    }
    std::filesystem::path target = file_path(final_crop_img);
    std::error_code status;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(target, status));
    try {
        call_method(cropped_img, "save", {final_crop_img});
    } catch (PyException&) {
        if (!existed) {
            std::filesystem::remove(target, status);  // nothing to add if it fails
        }
        throw;
    }
}

Ref crop_slide_targets(const Globals& g, Args args) {
    PyObject* full_slide_png = args[0];
    PyObject* targets = args[1];
    PyObject* output_dir = args[2];
    PyObject* padding = args[3];
    PyObject* start_img_idx = args[4];
    PyObject* slide_idx = args[5];
    Ref logger = Ref::borrow(args[6]);
    if (!truthy(logger.get())) {
        logger = g["log"];
    }

    Ref cropped_images = check(PyList_New(0));

    Ref img;
    Ref size[2];
    try {
        Ref image_module = g["Image"];
        img = call_method(image_module.get(), "open", {full_slide_png});
        Ref dimensions = getattr(img.get(), "size");
        unpack(dimensions.get(), size, 2);
    } catch (PyException& e) {
        if (!e.matches(PyExc_Exception)) {
            throw;
        }
        in_handler(e, [&] {
            hollex::error(logger.get(), message({"❌ 無法讀取投影片圖片 ", full_slide_png, ": ", e.value()}));
        });
        return check(PyTuple_Pack(2, cropped_images.get(), start_img_idx));
    }
    const Ref& img_w = size[0];
    const Ref& img_h = size[1];

    Ref zero = integer(0);
    Ref one = integer(1);
    Ref current_idx = Ref::borrow(start_img_idx);
    Ref iterator = check(PyObject_GetIter(targets));
    for (long long r = 1;; ++r) {
        Ref target = Ref::steal(PyIter_Next(iterator.get()));
        if (!target) {
            break;
        }
        Ref r_idx = integer(r);
        Ref box[5];
        unpack(target.get(), box, 5);
        const Ref& left_r = box[0];
        const Ref& top_r = box[1];
        const Ref& width_r = box[2];
        const Ref& height_r = box[3];

        Ref file_name = message({"img", current_idx, "_slide", slide_idx, ".gif"});
        Ref directory = make_path(g, output_dir);
        Ref joined = check(PyNumber_TrueDivide(directory.get(), file_name.get()));
        Ref final_crop_img = check(PyObject_Str(joined.get()));
        current_idx = check(PyNumber_InPlaceAdd(current_idx.get(), one.get()));

        // In the interpreter's order: each edge is one product, truncated
        // toward zero, then moved by the padding and clamped on one side.
        Ref x1 = at_least(zero.get(), check(PyNumber_Subtract(edge(left_r.get(), img_w.get()).get(), padding)));
        Ref y1 = at_least(zero.get(), check(PyNumber_Subtract(edge(top_r.get(), img_h.get()).get(), padding)));
        Ref right_r = check(PyNumber_Add(left_r.get(), width_r.get()));
        Ref x2 = at_most(img_w.get(), check(PyNumber_Add(edge(right_r.get(), img_w.get()).get(), padding)));
        Ref bottom_r = check(PyNumber_Add(top_r.get(), height_r.get()));
        Ref y2 = at_most(img_h.get(), check(PyNumber_Add(edge(bottom_r.get(), img_h.get()).get(), padding)));
        order(x1, x2);
        order(y1, y2);

        try {
            Ref crop_box = check(PyTuple_Pack(4, x1.get(), y1.get(), x2.get(), y2.get()));
            Ref cropped_img = call_method(img.get(), "crop", {crop_box.get()});
            save_cut(cropped_img.get(), final_crop_img.get());
            check_status(PyList_Append(cropped_images.get(), final_crop_img.get()));
            hollex::info(logger.get(), message({"🎉 【第 ", slide_idx, " 頁區域 ", r_idx, " 裁切成功】已儲存為: ",
                                                final_crop_img}));
        } catch (PyException& e) {
            if (!e.matches(PyExc_Exception)) {
                throw;
            }
            in_handler(e, [&] {
                hollex::error(logger.get(),
                              message({"❌ 裁切第 ", slide_idx, " 頁區域 ", r_idx, " 時發生錯誤: ", e.value()}));
            });
        }
    }
    if (PyErr_Occurred()) {
        throw_error();
    }
    return check(PyTuple_Pack(2, cropped_images.get(), current_idx.get()));
}

const char* const kParams[] = {
    "full_slide_png", "targets", "output_dir", "padding", "start_img_idx", "slide_idx", "logger",
};

}  // namespace

const FunctionSpec kCropSlideTargets = {
    "crop_slide_targets",
    "crop_slide_targets",
    "\n    使用 Pillow 讀取簡報投影片全圖，並根據比例動態裁切所有目標區域。\n    ",
    kParams,
    7,
    1,
    crop_slide_targets,
};

}  // namespace zandrel
