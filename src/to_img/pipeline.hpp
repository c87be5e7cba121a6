// The conversion pipeline: the class `ToImgApp`, the two module functions it
// drives, and the default configuration text.
#pragma once

#include "function.hpp"

namespace zandrel {

extern const char kDefaultYamlContent[];

// The class the pipeline's methods belong to.
constexpr const char kToImgApp[] = "ToImgApp";

// Module functions.
extern const FunctionDef kCropSlideTargets;
extern const FunctionDef kGeneratePreviewContent;

// Methods of ToImgApp, in order of definition.
extern const FunctionDef kToImgAppInit;
extern const FunctionDef kParseSlideIndices;
extern const FunctionDef kGetTargetShapesBboxRatios;
extern const FunctionDef kExportSlidesToHighResPng;
extern const FunctionDef kRun;

// The command function behind `cmd_to_img`, and its click declaration.
extern const FunctionDef kCmdToImg;
Ref declare_command(const Globals& g, PyObject* function);

// Path(value), through the module's `Path`.
Ref make_path(const Globals& g, PyObject* value);

}  // namespace zandrel
