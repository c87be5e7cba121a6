// The thin layer to the shared utility package `hollex`: logging, the
// interactive choices, YAML and file writing. Every call reaches
// `app_logging`, `fileIO` and `log` through the module's globals.
#pragma once

#include "function.hpp"

namespace zandrel::hollex {

// ---- app_logging ---------------------------------------------------------

// app_logging.lazy_logger(name)
Ref lazy_logger(const Globals& g, const char* name);
// app_logging.setup_logging("Zandrel", debug=debug, file=None)
void setup_logging(const Globals& g, bool debug);

// ---- logging through a logger (`log` unless another is given) -------------

void info(PyObject* logger, const Ref& line);
void warning(PyObject* logger, const Ref& line);
void error(PyObject* logger, const Ref& line);

// ---- fileIO --------------------------------------------------------------

// fileIO.scan_and_select_files("./", extensions=[".pptx"], recursive=False,
//                              label="簡報檔案", logger=log)
Ref scan_and_select_presentation(const Globals& g, PyObject* logger);
// fileIO.find_files_with_extensions("./", extensions=[".yaml", ".yml"],
//                                   recursive=False, prefix="config")
Ref find_config_files(const Globals& g);
// fileIO.interactive_select_files(files, names, extension="")
Ref interactive_select_files(const Globals& g, PyObject* files, PyObject* names);
// fileIO.save_yaml_template(content, file_name)
Ref save_yaml_template(const Globals& g, PyObject* content, const char* file_name);
// fileIO.load_yaml_string(content, label=label)
Ref load_yaml_string(const Globals& g, PyObject* content, const char* label);
// fileIO.load_yaml_config(path)
Ref load_yaml_config(const Globals& g, PyObject* path);
// fileIO.setup_output_dir(output_dir, logger=logger)
void setup_output_dir(const Globals& g, PyObject* output_dir, PyObject* logger);
// fileIO.save_local_file_content(path, content, label=label, logger=logger)
void save_local_file_content(const Globals& g, const char* path, PyObject* content, const char* label,
                             PyObject* logger);

}  // namespace zandrel::hollex
