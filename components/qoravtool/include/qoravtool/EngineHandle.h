// The one owner of a conversion-engine handle for the C++ programs that use the C interface
// (the plug-in, the command-line cutter, the tests and benchmarks): opened with AV_Open,
// released with AV_Close when its owner goes. Any thread may use the handle, as the C
// interface allows; the owner itself is movable, not copyable. And the audio record that
// AV_SetAudioAttr takes, zeroed and filled.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "qoravtool/QorAVTool.h"

namespace qoravtool {

class EngineHandle {
public:
    // A new handle; empty (0) when the engine refused to open one.
    EngineHandle() : handle_(AV_Open()) {}
    EngineHandle(EngineHandle&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    EngineHandle& operator=(EngineHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;
    ~EngineHandle() { reset(); }

    int32_t get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != 0; }
    // Releases the handle now; a conversion that runs on it is stopped first by the engine.
    void reset() noexcept {
        if (handle_ != 0) AV_Close(handle_);
        handle_ = 0;
    }

private:
    int32_t handle_;
};

// A zeroed record with `codec` (cut to the field) and the three numbers.
inline TAVAudioAttr audioAttr(const char* codec, int32_t channels = 0, int32_t sampleRate = 0,
                              int32_t bitRate = 0) {
    TAVAudioAttr attr;
    std::memset(&attr, 0, sizeof attr);
    std::strncpy(attr.Codec, codec, sizeof attr.Codec - 1);
    attr.Channels = channels;
    attr.SampleRate = sampleRate;
    attr.BitRate = bitRate;
    return attr;
}

}  // namespace qoravtool
