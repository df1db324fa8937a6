// A handle of the conversion engine that is closed with its scope, and the engine's call
// orders for a cut and a preview conversion, through the C interface or, with options that the
// C interface takes from the environment, on the engine's core.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/EngineOptions.h"
#include "qoravtool/QorAVTool.h"

namespace qoravtool::test {

class EngineHandle {
public:
    EngineHandle() : handle_(AV_Open()) {}
    ~EngineHandle() {
        if (handle_) AV_Close(handle_);
    }
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;
    int32_t get() const { return handle_; }

private:
    int32_t handle_;
};

TAVAudioAttr audioAttr(const std::string& codec, int channels = 0, int rate = 0, int bitRate = 0);

// The cut's call order: input, format 65535, "copy", range, output, convert. 0 when any step
// is refused or the conversion fails.
int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs);
// The preview conversion's call order: input, format 40, "pcm_s16le" 2 channels 44100 Hz,
// output, convert.
int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target);

// The same on the core, with options.
int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs, const EngineOptions& options);
int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target,
                     const EngineOptions& options);

}  // namespace qoravtool::test
