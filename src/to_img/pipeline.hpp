// The conversion pipeline: the class `ToImgApp`, the two module functions it
// drives, and the default configuration text.
#pragma once

#include "function.hpp"

namespace zandrel {

extern const char kDefaultYamlContent[];

// Module functions.
extern const FunctionSpec kCropSlideTargets;
extern const FunctionSpec kGeneratePreviewContent;

// Methods of ToImgApp, in order of definition.
extern const FunctionSpec kToImgAppInit;
extern const FunctionSpec kParseSlideIndices;
extern const FunctionSpec kGetTargetShapesBboxRatios;
extern const FunctionSpec kExportSlidesToHighResPng;
extern const FunctionSpec kRun;

// The command function behind `cmd_to_img`, and its click declaration.
extern const FunctionSpec kCmdToImg;
Ref declare_command(const Globals& g, PyObject* function);

// A pathlib.Path made through the module's `Path`.
Ref make_path(const Globals& g, PyObject* value);

}  // namespace zandrel
