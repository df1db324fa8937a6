// The one owner of a conversion engine handle, and the engine's analysis of a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EngineLogRelay.h"
#include "qoravtool/QorAVTool.h"

namespace varnek::cut {

struct MediaAttributes {
    TAVFileAttr file;
    TAVAudioAttr audio;
};

// Any thread may use the handle; the engine serialises what needs it. Not copyable.
class EngineHandle {
public:
    EngineHandle() : handle_(AV_Open()) {}
    ~EngineHandle() {
        if (handle_) AV_Close(handle_);
    }
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;
    EngineHandle(EngineHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    EngineHandle& operator=(EngineHandle&&) = delete;

    int32_t get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

    // The file's attributes as the engine's analysis reports them; empty when the engine does
    // not take the file as a source, with the engine's reason in *why when relay has one.
    static std::optional<MediaAttributes> analyse(const std::string& path,
                                                  EngineLogRelay* relay = nullptr,
                                                  std::string* why = nullptr);

private:
    int32_t handle_;
};

}  // namespace varnek::cut
