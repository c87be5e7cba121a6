#include "hollex.hpp"

namespace zandrel::hollex {

namespace {

const Str kAppLogging("app_logging");
const Str kFileIO("fileIO");

const Str kLazyLogger("lazy_logger");
const Str kSetupLogging("setup_logging");
const Str kInfo("info");
const Str kWarning("warning");
const Str kError("error");
const Str kScanAndSelectFiles("scan_and_select_files");
const Str kFindFilesWithExtensions("find_files_with_extensions");
const Str kInteractiveSelectFiles("interactive_select_files");
const Str kSaveYamlTemplate("save_yaml_template");
const Str kLoadYamlString("load_yaml_string");
const Str kLoadYamlConfig("load_yaml_config");
const Str kSetupOutputDir("setup_output_dir");
const Str kSaveLocalFileContent("save_local_file_content");

const Str kToImg("ToImg");
const Str kZandrel("Zandrel");
const Str kHere("./");
const Str kPptx(".pptx");
const Str kYaml(".yaml");
const Str kYml(".yml");
const Str kPresentationsLabel("簡報檔案");
const Str kConfigPrefix("config");
const Str kEmpty("");
const Str kTemplateFile("config_to_img_template.yaml");
const Str kDefaultsLabel("預設設定");
const Str kPreviewLabel("預覽文件");

const Keywords kDebugFile("debug", "file");
const Keywords kScanKeywords("extensions", "recursive", "label", "logger");
const Keywords kFindKeywords("extensions", "recursive", "prefix");
const Keywords kExtension("extension");
const Keywords kLabel("label");
const Keywords kLogger("logger");
const Keywords kLabelLogger("label", "logger");

// A new list of the texts, as the literal [".yaml", ".yml"] makes one.
Ref list_of(std::initializer_list<Obj> items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (const Obj& element : items) {
        PyList_SET_ITEM(list.get(), i++, Py_NewRef(element.get()));
    }
    return list;
}

}  // namespace

Ref lazy_logger(const Globals& g) { return call_method(g[kAppLogging].get(), kLazyLogger, {kToImg}); }

void setup_logging(const Globals& g, bool debug) {
    call_method(g[kAppLogging].get(), kSetupLogging, {kZandrel}, kDebugFile, {debug ? Py_True : Py_False, Py_None});
}

void info(PyObject* logger, Obj line) { call_method(logger, kInfo, {line}); }

void warning(PyObject* logger, Obj line) { call_method(logger, kWarning, {line}); }

void error(PyObject* logger, Obj line) { call_method(logger, kError, {line}); }

Ref scan_and_select_presentation(const Globals& g, PyObject* logger) {
    Ref file_io = g[kFileIO];
    Ref extensions = list_of({kPptx});
    return call_method(file_io.get(), kScanAndSelectFiles, {kHere}, kScanKeywords,
                       {extensions, Py_False, kPresentationsLabel, logger});
}

Ref find_config_files(const Globals& g) {
    Ref file_io = g[kFileIO];
    Ref extensions = list_of({kYaml, kYml});
    return call_method(file_io.get(), kFindFilesWithExtensions, {kHere}, kFindKeywords,
                       {extensions, Py_False, kConfigPrefix});
}

Ref interactive_select_files(const Globals& g, PyObject* files, PyObject* names) {
    return call_method(g[kFileIO].get(), kInteractiveSelectFiles, {files, names}, kExtension, {kEmpty});
}

Ref save_yaml_template(const Globals& g, PyObject* content) {
    return call_method(g[kFileIO].get(), kSaveYamlTemplate, {content, kTemplateFile});
}

Ref load_yaml_string(const Globals& g, PyObject* content) {
    return call_method(g[kFileIO].get(), kLoadYamlString, {content}, kLabel, {kDefaultsLabel});
}

Ref load_yaml_config(const Globals& g, PyObject* path) {
    return call_method(g[kFileIO].get(), kLoadYamlConfig, {path});
}

void setup_output_dir(const Globals& g, PyObject* output_dir, PyObject* logger) {
    call_method(g[kFileIO].get(), kSetupOutputDir, {output_dir}, kLogger, {logger});
}

void save_preview(const Globals& g, PyObject* path, PyObject* content, PyObject* logger) {
    call_method(g[kFileIO].get(), kSaveLocalFileContent, {path, content}, kLabelLogger, {kPreviewLabel, logger});
}

}  // namespace zandrel::hollex
