#pragma once
// EngineRun: one conversion on its own conversion-engine handle, as the job page's cut and the
// analysis dialog's preview run it: the settings (each answers whether the engine took it, so
// the caller stops at the first refusal and the engine's first reason is the one it logs), the
// conversion itself, its progress, Stop and its result. The handle is closed with the run.
//
// The settings, the progress and Stop come from the user-interface thread; convert() runs on a
// worker thread while the user-interface thread polls progress() and may call stop(), as the
// engine allows. The owner joins the worker before the run goes.

#include <QByteArray>
#include <atomic>
#include <cstdint>

#include "engines/GlobalAVC.h"
#include "qoravtool/EngineHandle.h"

class EngineRun {
public:
    EngineRun() = default;
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // The engine's handle; 0 when it would not open one.
    int32_t handle() const { return handle_.get(); }

    // Each is the engine's call of the same name; false when the engine refused it.
    bool setInput(const QByteArray& path);
    bool getInputFileAttr(TAVFileAttr* file, TAVAudioAttr* audio);
    bool setOutputFormat(int32_t code);
    // A zeroed record with `codec` and the three numbers.
    bool setAudio(const char* codec, int32_t channels, int32_t sampleRate, int32_t bitRate);
    bool setCutTime(int64_t startMs, int64_t lengthMs);
    bool setOutput(const QByteArray& path);

    // Runs the conversion; answers the engine's result (non-zero: success) and keeps it.
    int32_t convert();
    int32_t result() const { return result_.load(std::memory_order_acquire); }
    int32_t progress() const;
    void stop();

private:
    qoravtool::EngineHandle handle_;
    std::atomic<int32_t> result_{0};
};
