// Conversion settings: the default configuration text and ToImgApp.__init__.
#include "pipeline.hpp"

namespace zandrel {

const char kDefaultYamlContent[] =
    "config:\n"
    "  target_slides: \"all\"\n"
    "  search_keyword: \"crop_region\"\n"
    "  output_dir: \"./img\"\n"
    "  scale_width: 4800\n"
    "  padding: -40\n";

namespace {

// config.get(key, default)
Ref setting(PyObject* config, const char* key, PyObject* fallback) {
    Ref name = text(key);
    return call_method(config, "get", {name.get(), fallback});
}

Ref init(const Globals&, Args args) {
    PyObject* self = args[0];
    PyObject* config_dict = args[1];

    Ref key = text("config");
    Ref empty = check(PyDict_New());
    Ref config = call_method(config_dict, "get", {key.get(), empty.get()});
    setattr(self, "config", config.get());

    Ref all = text("all");
    setattr(self, "target_slides", setting(config.get(), "target_slides", all.get()).get());
    Ref keyword = text("crop_region");
    setattr(self, "search_keyword", setting(config.get(), "search_keyword", keyword.get()).get());
    Ref output_dir = text("./img");
    setattr(self, "output_dir", setting(config.get(), "output_dir", output_dir.get()).get());
    Ref width = integer(4800);
    setattr(self, "scale_width", setting(config.get(), "scale_width", width.get()).get());
    Ref padding = integer(-40);
    setattr(self, "padding", setting(config.get(), "padding", padding.get()).get());
    return none();
}

const char* const kInitParams[] = {"self", "config_dict"};

}  // namespace

const FunctionSpec kToImgAppInit = {
    "__init__", "ToImgApp.__init__", nullptr, kInitParams, 2, 0, init,
};

}  // namespace zandrel
