// The exported C functions: each finds its handle's conversion and forwards to it. Nothing
// thrown inside crosses this boundary. A call that fails logs why, once, when QORAVTOOL_LOG
// asks for it.
#include "qoravtool/QorAVTool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "Conversion.h"
#include "HandleTable.h"
#include "core/ConversionSettings.h"
#include "core/EngineOptions.h"
#include "varnek/EngineLog.h"

using qoravtool::Conversion;
using qoravtool::ConversionSettings;
using qoravtool::EngineError;
using qoravtool::EngineOptions;
using qoravtool::ErrorCode;
using qoravtool::HandleTable;
using qoravtool::SourceInfo;

// The caller's format code reaches Conversion::setFormat() without a mapping, so the two
// numberings have to agree; a mismatch stops the build.
static_assert(ConversionSettings::kFormatWav == AV_FORMAT_WAV);
static_assert(ConversionSettings::kFormatSameAsSource == AV_FORMAT_SAME_AS_SOURCE);

namespace {

// Built by the first call that logs, so the environment decides the level once and a later change
// to it has no effect.
const varnek::EngineLog& engineLog() {
    static const varnek::EngineLog log("QorAVTool", EngineOptions::fromEnvironment().logFailures
                                                        ? varnek::EngineLog::Level::kDebug
                                                        : varnek::EngineLog::Level::kSilent);
    return log;
}

// Building the text can allocate and throw. The exception ends here because this function is
// noexcept, where an escaping one would terminate the process, and because a lost log line must
// not change the result of the call.
void logFailure(const char* call, int32_t handle, const EngineError& error) noexcept {
    try {
        if (!engineLog().debugEnabled()) return;
        engineLog().failed(std::string(call) + "(" + std::to_string(handle) + ")", error.text());
    } catch (...) {
    }
}

// Cuts the text to what the array holds and terminates it: an array of 8 bytes takes the first 7
// of a 10-byte text, then the null.
template <size_t N>
void copyText(char (&to)[N], const std::string& from) {
    const size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The C records hold 32-bit rates, so 3000000000 becomes 2147483647 and a negative value becomes 0
// instead of wrapping around.
int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

// The records of the C interface, zero-filled, then filled from the analysis.
void fillAttributes(const SourceInfo& source, TAVFileAttr* file, TAVAudioAttr* audio) {
    // Either record may be null, and the caller then gets just the other one.
    if (file) {
        std::memset(file, 0, sizeof *file);
        copyText(file->FormatName, source.formatName);
        copyText(file->FormatLongName, source.formatLongName);
        file->FileSize = source.fileSize;
        file->BitRate = toInt32(source.containerBitRate);
        file->StreamCount = source.streamCount;
        file->DurationUs = source.durationUs;
        file->AudioStream = source.audioStream;
    }
    if (audio) {
        std::memset(audio, 0, sizeof *audio);
        copyText(audio->Codec, source.codecName);
        audio->Channels = source.channels;
        audio->SampleRate = source.sampleRate;
        audio->BitRate = toInt32(source.bitRate);
    }
}

int32_t failedWith(const char* call, int32_t handle, const EngineError& error) noexcept {
    logFailure(call, handle, error);
    return 0;
}

// Runs action on the handle's conversion; 0 for a handle that is not open or when anything
// fails (an allocation or another exception included), and the reason is logged.
template <typename Action>
int32_t withHandle(const char* call, int32_t handle, Action action) noexcept {
    try {
        // This reference keeps the conversion alive until action returns, even when another thread
        // closes the handle in the meantime.
        std::shared_ptr<Conversion> conversion = HandleTable::instance().find(handle);
        if (!conversion) return failedWith(call, handle, EngineError(ErrorCode::kNoSuchHandle, ""));
        const int32_t result = action(*conversion);
        // An action's 0 counts as a failure here, so a function for which 0 is a proper result
        // cannot go through this template.
        if (result == 0) logFailure(call, handle, conversion->lastError());
        return result;
    } catch (...) {
        return failedWith(call, handle, EngineError::fromCurrentException());
    }
}

}  // namespace

extern "C" {

int32_t AV_Open(void) {
    try {
        const int32_t handle = HandleTable::instance().open();
        // 0 is the failure value of the whole interface, so it cannot stand for an open handle.
        if (handle == 0)
            logFailure("AV_Open", 0, EngineError(ErrorCode::kBusy, "every handle is in use"));
        return handle;
    } catch (...) {
        return failedWith("AV_Open", 0, EngineError::fromCurrentException());
    }
}

int32_t AV_SetInputpath(int32_t h, const char* path) {
    return withHandle("AV_SetInputpath", h, [path](Conversion& c) {
        return path ? (c.setInput(path) ? 1 : 0) : c.reject("no path");
    });
}

int32_t AV_GetInputFileAttr(int32_t h, TAVFileAttr* file, TAVAudioAttr* audio, void* reserved) {
    (void)reserved;
    return withHandle("AV_GetInputFileAttr", h, [=](Conversion& c) {
        const std::optional<SourceInfo> source = c.source();
        // Without an analysed source the caller's records stay untouched; they are zeroed and
        // filled only on success.
        if (!source) return 0;
        fillAttributes(*source, file, audio);
        return 1;
    });
}

int32_t AV_SetOutputFormatEx(int32_t h, int32_t code) {
    return withHandle("AV_SetOutputFormatEx", h,
                      [code](Conversion& c) { return c.setFormat(code) ? 1 : 0; });
}

int32_t AV_SetAudioAttr(int32_t h, TAVAudioAttr attr) {
    return withHandle("AV_SetAudioAttr", h, [&attr](Conversion& c) {
        // The array comes from the caller and may lack a terminator. The search stays within its
        // bounds, so setAudio() can then read it as a C string without running past the record.
        if (!std::memchr(attr.Codec, '\0', sizeof attr.Codec))
            return c.reject("the codec name is empty or unending");
        return c.setAudio(attr.Codec, attr.Channels, attr.SampleRate) ? 1 : 0;
    });
}

int32_t AV_SetCutTime_Millisecond(int32_t h, int64_t start, int64_t length) {
    return withHandle("AV_SetCutTime_Millisecond", h,
                      [=](Conversion& c) { return c.setCut(start, length) ? 1 : 0; });
}

int32_t AV_SetCutTime_Microsecond(int32_t h, int64_t start, int64_t length) {
    return withHandle("AV_SetCutTime_Microsecond", h,
                      [=](Conversion& c) { return c.setCutUs(start, length) ? 1 : 0; });
}

int32_t AV_SetOutputPath(int32_t h, const char* path) {
    return withHandle("AV_SetOutputPath", h, [path](Conversion& c) {
        return path ? (c.setOutput(path) ? 1 : 0) : c.reject("no path");
    });
}

int32_t AV_SetOutputTag(int32_t h, const char* key, const char* value) {
    return withHandle("AV_SetOutputTag", h, [key, value](Conversion& c) {
        // A null key removes the tags set so far, whatever value is; with a key, a null value is
        // passed on as an empty string.
        if (!key) {
            c.clearTags();
            return 1;
        }
        return c.setTag(key, value ? value : "") ? 1 : 0;
    });
}

int32_t AV_Convert(int32_t h) {
    return withHandle("AV_Convert", h, [](Conversion& c) { return c.convert() ? 1 : 0; });
}

int32_t AV_GetProgress(int32_t h) {
    // 0 percent is a result, not a failure: only an unknown handle is logged.
    try {
        std::shared_ptr<Conversion> conversion = HandleTable::instance().find(h);
        if (!conversion)
            return failedWith("AV_GetProgress", h, EngineError(ErrorCode::kNoSuchHandle, ""));
        return conversion->progress();
    } catch (...) {
        // An exception gives 0 without a log line, so a caller that polls cannot tell it from a
        // conversion at its start.
        return 0;
    }
}

int32_t AV_Stop(int32_t h) {
    return withHandle("AV_Stop", h, [](Conversion& c) {
        c.stop();
        return 1;
    });
}

int32_t AV_Close(int32_t h) {
    try {
        // The table gives back its conversion, and this reference keeps it valid for the stop()
        // below. A call still running on another thread holds a reference of its own, so the
        // object is destroyed when the last of them lets go.
        std::shared_ptr<Conversion> conversion = HandleTable::instance().close(h);
        if (!conversion)
            return failedWith("AV_Close", h, EngineError(ErrorCode::kNoSuchHandle, ""));
        conversion->stop();
        return 1;
    } catch (...) {
        return failedWith("AV_Close", h, EngineError::fromCurrentException());
    }
}

}  // extern "C"
