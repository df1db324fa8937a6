// One handle's state: its source, its settings and its run.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analysis/SourceProbe.h"
#include "core/ConversionSettings.h"
#include "core/EngineError.h"
#include "core/EngineOptions.h"
#include "core/RunControl.h"

namespace qoravtool {

// Thread-safe: the setters and convert() may be called from any thread; progress() and stop()
// may be called while convert() runs on another thread.
class Conversion {
public:
    explicit Conversion(const EngineOptions& options = EngineOptions::fromEnvironment());
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    bool setInput(const std::string& path);
    // The source as its analysis found it; empty (and recorded as the failure) without one.
    std::optional<SourceInfo> source() const;
    bool setFormat(int32_t code);
    bool setAudio(const std::string& codec, int channels, int sampleRate);
    // The range in ms: setCutUs() with both times times 1000.
    bool setCut(int64_t startMs, int64_t lengthMs);
    bool setCutUs(int64_t startUs, int64_t lengthUs);
    bool setOutput(const std::string& path);
    // A tag of a copy's output (see AV_SetOutputTag); false for a name or value it refuses.
    bool setTag(const std::string& key, const std::string& value);
    void clearTags();

    // Blocks until the output is complete (true) or the run failed or was stopped (false).
    // A second call while one runs returns false at once.
    bool convert();
    int progress() const { return control_.progress(); }
    void stop() { control_.requestStop(); }

    // Refuses a call with an argument the C interface cannot pass on: records why, returns 0.
    int32_t reject(const char* why) const {
        failed(EngineError(ErrorCode::kBadArgument, why));
        return 0;
    }

    // Why the last call that failed on this object failed (none before the first failure).
    EngineError lastError() const;

private:
    bool run();
    bool write(const SourceInfo& source, const ConversionSettings& settings, int fd,
               std::unique_ptr<InputMedia> opened);
    // Keeps why a call failed and returns false.
    bool failed(const EngineError& error) const;

    mutable std::mutex mutex_;  // guards source_, opened_ and settings_
    std::optional<SourceInfo> source_;
    // The source as the analysis opened it, which the next cut may go on reading.
    std::unique_ptr<InputMedia> opened_;
    ConversionSettings settings_;
    RunControl control_;
    std::atomic<bool> running_{false};
    mutable std::mutex errorMutex_;  // guards lastError_, which a failing convert() also sets
    mutable EngineError lastError_;
};

}  // namespace qoravtool
