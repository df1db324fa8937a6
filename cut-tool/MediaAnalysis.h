// The engine's analysis of a file, on a handle of its own.
#pragma once

#include <optional>
#include <string>

#include "EngineLogRelay.h"
#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

namespace varnek::cut {

using qoravtool::EngineHandle;

struct MediaAttributes {
    TAVFileAttr file;
    TAVAudioAttr audio;
};

// The file's attributes as the engine's analysis reports them; empty when the engine does not
// take the file as a source, with the engine's reason in *why when relay has one.
std::optional<MediaAttributes> analyse(const std::string& path, EngineLogRelay* relay = nullptr,
                                       std::string* why = nullptr);

}  // namespace varnek::cut
