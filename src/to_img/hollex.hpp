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

void info(PyObject* logger, Obj line);
void warning(PyObject* logger, Obj line);
void error(PyObject* logger, Obj line);

// ---- fileIO --------------------------------------------------------------

// fileIO.scan_and_select_files("./", extensions=[".pptx"], recursive=False,
//                              label="簡報檔案", logger=logger)
Ref scan_and_select_presentation(const Globals& g, PyObject* logger);
// fileIO.find_files_with_extensions("./", extensions=[".yaml", ".yml"],
//                                   recursive=False, prefix="config")
Ref find_config_files(const Globals& g);
// fileIO.interactive_select_files(files, names, extension="")
Ref interactive_select_files(const Globals& g, PyObject* files, PyObject* names);
// fileIO.save_yaml_template(content, "config_to_img_template.yaml")
Ref save_yaml_template(const Globals& g, PyObject* content);
// fileIO.load_yaml_string(content, label="預設設定")
Ref load_yaml_string(const Globals& g, PyObject* content);
// fileIO.load_yaml_config(path)
Ref load_yaml_config(const Globals& g, PyObject* path);
// fileIO.setup_output_dir(output_dir, logger=logger)
void setup_output_dir(const Globals& g, PyObject* output_dir, PyObject* logger);
// fileIO.save_local_file_content(path, content, label="預覽文件", logger=logger)
void save_preview(const Globals& g, PyObject* path, PyObject* content, PyObject* logger);

}  // namespace zandrel::hollex
