// One handle's state: its source, its settings and its run.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "ConversionSettings.h"
#include "RunControl.h"
#include "SourceProbe.h"

struct TAVAudioAttr;
struct TAVFileAttr;

namespace qoravtool {

// Thread-safe: the setters and convert() may be called from any thread; progress() and stop()
// may be called while convert() runs on another thread.
class Conversion {
public:
    Conversion() = default;
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    bool setInput(const std::string& path);
    bool attributes(TAVFileAttr* file, TAVAudioAttr* audio) const;
    bool setFormat(int32_t code);
    bool setAudio(const TAVAudioAttr& attr);
    bool setCut(int64_t startMs, int64_t lengthMs);
    bool setOutput(const std::string& path);

    // Blocks until the output is complete (true) or the run failed or was stopped (false).
    // A second call while one runs returns false at once.
    bool convert();
    int progress() const { return control_.progress(); }
    void stop() { control_.requestStop(); }

private:
    bool write(const SourceInfo& source, const ConversionSettings& settings, int fd);

    mutable std::mutex mutex_;  // guards source_ and settings_
    std::optional<SourceInfo> source_;
    ConversionSettings settings_;
    RunControl control_;
    std::atomic<bool> running_{false};
};

}  // namespace qoravtool
