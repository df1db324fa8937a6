// The conversion engine's call orders for a cut and a preview conversion, through the C
// interface (on a handle that is closed with its scope) or, with options that the C interface
// takes from the environment, on the engine's core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/EngineOptions.h"
#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

namespace qoravtool::test {

using qoravtool::EngineHandle;

// A zeroed audio record, from a name of any kind.
inline TAVAudioAttr audioAttr(const std::string& codec, int channels = 0, int rate = 0,
                              int bitRate = 0) {
    return qoravtool::audioAttr(codec.c_str(), channels, rate, bitRate);
}

// The cut's call order: input, format 65535, "copy", range, output, convert. 0 when any step
// is refused or the conversion fails.
int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs);
// The same with the range in microseconds.
int32_t cutFileUs(const std::filesystem::path& source, const std::filesystem::path& target,
                  int64_t startUs, int64_t lengthUs);
// The preview conversion's call order: input, format 40, "pcm_s16le" 2 channels 44100 Hz,
// output, convert.
int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target);

// The same on the core, with options.
int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs, const EngineOptions& options);
int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target,
                     const EngineOptions& options);

}  // namespace qoravtool::test
