// The thin layer to the shared utility package `hollex`: logging, the
// interactive choices, YAML and file writing. Every call reaches
// `app_logging`, `fileIO` and `log` through the module's globals.
#pragma once

#include "pyref.hpp"

namespace zandrel::hollex {

// ---- app_logging ---------------------------------------------------------

// app_logging.lazy_logger("ToImg")
Ref lazy_logger(const Globals& g);
// app_logging.setup_logging("Zandrel", debug=debug, file=None)
void setup_logging(const Globals& g, bool debug);

// ---- logging through a logger (`log` unless another is given) -------------
//
// logger.info(line), .warning(line), .error(line). As Python evaluates
// `log.info(f"...")`, the method is looked up before the line is made: a
// line that is more than a constant is passed as a function making it.

void info(PyObject* logger, const Str& line);
void warning(PyObject* logger, const Str& line);

template <typename MakeLine>
void log_line(PyObject* logger, const Str& level, MakeLine&& make_line) {
    Method method(logger, level);
    Ref line = make_line();
    method({line});
}
template <typename MakeLine>
void info(PyObject* logger, MakeLine&& make_line) {
    log_line(logger, Z_STR("info"), make_line);
}
template <typename MakeLine>
void warning(PyObject* logger, MakeLine&& make_line) {
    log_line(logger, Z_STR("warning"), make_line);
}
template <typename MakeLine>
void error(PyObject* logger, MakeLine&& make_line) {
    log_line(logger, Z_STR("error"), make_line);
}

// ---- fileIO --------------------------------------------------------------

// fileIO.scan_and_select_files("./", extensions=[".pptx"], recursive=False,
//                              label="簡報檔案", logger=log)
Ref scan_and_select_presentation(const Globals& g);
// fileIO.find_files_with_extensions("./", extensions=[".yaml", ".yml"],
//                                   recursive=False, prefix="config")
Ref find_config_files(const Globals& g);
// fileIO.interactive_select_files(files, names, extension="")
Ref interactive_select_files(const Globals& g, PyObject* files, PyObject* names);
// fileIO.save_yaml_template(DEFAULT_YAML_CONTENT, "config_to_img_template.yaml")
Ref save_yaml_template(const Globals& g);
// fileIO.load_yaml_string(DEFAULT_YAML_CONTENT, label="預設設定")
Ref load_yaml_string(const Globals& g);
// fileIO.load_yaml_config(path)
Ref load_yaml_config(const Globals& g, PyObject* path);

// fileIO.setup_output_dir(output_dir, logger=log), with `output_dir` made
// once the method is found
template <typename MakeDir>
void setup_output_dir(const Globals& g, MakeDir&& make_output_dir) {
    Method method(g[Z_STR("fileIO")].get(), Z_STR("setup_output_dir"));
    Ref output_dir = make_output_dir();
    Ref logger = g[Z_STR("log")];
    method({output_dir}, Z_KEYWORDS("logger"), {logger});
}

// fileIO.save_local_file_content(path, content, label="預覽文件", logger=log),
// with `content` made once the method is found
template <typename MakeContent>
void save_preview(const Globals& g, PyObject* path, MakeContent&& make_content) {
    Method method(g[Z_STR("fileIO")].get(), Z_STR("save_local_file_content"));
    Ref content = make_content();
    Ref logger = g[Z_STR("log")];
    method({path, content}, Z_KEYWORDS("label", "logger"), {Z_STR("預覽文件"), logger});
}

}  // namespace zandrel::hollex
