#include "EngineCalls.h"

#include "Conversion.h"

namespace qoravtool::test {

int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs) {
    EngineHandle h;
    if (!AV_SetInputpath(h.get(), source.c_str())) return 0;
    AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE);
    AV_SetAudioAttr(h.get(), audioAttr("copy"));
    AV_SetCutTime_Millisecond(h.get(), startMs, lengthMs);
    if (!AV_SetOutputPath(h.get(), target.c_str())) return 0;
    return AV_Convert(h.get());
}

int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target) {
    EngineHandle h;
    if (!AV_SetInputpath(h.get(), source.c_str())) return 0;
    AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV);
    AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", 2, 44100, 16000));
    if (!AV_SetOutputPath(h.get(), target.c_str())) return 0;
    return AV_Convert(h.get());
}

int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs, const EngineOptions& options) {
    Conversion c(options);
    if (!c.setInput(source.string())) return 0;
    c.setFormat(AV_FORMAT_SAME_AS_SOURCE);
    c.setAudio(audioAttr("copy"));
    c.setCut(startMs, lengthMs);
    if (!c.setOutput(target.string())) return 0;
    return c.convert() ? 1 : 0;
}

int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target,
                     const EngineOptions& options) {
    Conversion c(options);
    if (!c.setInput(source.string())) return 0;
    c.setFormat(AV_FORMAT_WAV);
    c.setAudio(audioAttr("pcm_s16le", 2, 44100, 16000));
    if (!c.setOutput(target.string())) return 0;
    return c.convert() ? 1 : 0;
}

}  // namespace qoravtool::test
