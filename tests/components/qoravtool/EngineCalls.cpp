/*
 * Runs complete engine jobs for the tests, each on a fresh handle or core object that lives only
 * for the call. Both routes keep one order: input, format, audio, an optional range, output, and
 * then the conversion. A refused input or output ends the job with 0; otherwise the result is that
 * of the conversion.
 */
#include "EngineCalls.h"

#include "Conversion.h"

namespace qoravtool::test {

namespace {

// The cut's call order, with setCut() between the audio attributes and the output.
template <typename SetCut>
int32_t cutThroughTheInterface(const std::filesystem::path& source,
                               const std::filesystem::path& target, SetCut setCut) {
    // Closes the handle on each way out, the early returns included.
    EngineHandle h;
    if (!AV_SetInputpath(h.get(), source.c_str())) return 0;
    AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE);
    AV_SetAudioAttr(h.get(), audioAttr("copy"));
    // The only step that differs between the two units; the caller's function receives the open
    // handle.
    setCut(h.get());
    if (!AV_SetOutputPath(h.get(), target.c_str())) return 0;
    return AV_Convert(h.get());
}

}  // namespace

int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs) {
    return cutThroughTheInterface(
        source, target, [=](int32_t h) { AV_SetCutTime_Millisecond(h, startMs, lengthMs); });
}

// A range of 1000 and 3000 ms for cutFile() is 1000000 and 3000000 here.
int32_t cutFileUs(const std::filesystem::path& source, const std::filesystem::path& target,
                  int64_t startUs, int64_t lengthUs) {
    return cutThroughTheInterface(
        source, target, [=](int32_t h) { AV_SetCutTime_Microsecond(h, startUs, lengthUs); });
}

// Sets no range, unlike the cuts.
int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target) {
    EngineHandle h;
    if (!AV_SetInputpath(h.get(), source.c_str())) return 0;
    AV_SetOutputFormatEx(h.get(), AV_FORMAT_WAV);
    AV_SetAudioAttr(h.get(), audioAttr("pcm_s16le", 2, 44100, 16000));
    if (!AV_SetOutputPath(h.get(), target.c_str())) return 0;
    return AV_Convert(h.get());
}

// The additional options argument selects this overload, which bypasses handles and gives the
// options straight to the core.
int32_t cutFile(const std::filesystem::path& source, const std::filesystem::path& target,
                int64_t startMs, int64_t lengthMs, const EngineOptions& options) {
    Conversion c(options);
    if (!c.setInput(source.string())) return 0;
    c.setFormat(AV_FORMAT_SAME_AS_SOURCE);
    // Zero channels and rate, the same values that audioAttr("copy") puts in its record by
    // default.
    c.setAudio("copy", 0, 0);
    c.setCut(startMs, lengthMs);
    if (!c.setOutput(target.string())) return 0;
    return c.convert() ? 1 : 0;
}

int32_t convertToWav(const std::filesystem::path& source, const std::filesystem::path& target,
                     const EngineOptions& options) {
    Conversion c(options);
    if (!c.setInput(source.string())) return 0;
    c.setFormat(AV_FORMAT_WAV);
    c.setAudio("pcm_s16le", 2, 44100);
    if (!c.setOutput(target.string())) return 0;
    // Turns the core's bool into the 1 or 0 that the C interface returns, so tests can check both
    // routes alike.
    return c.convert() ? 1 : 0;
}

}  // namespace qoravtool::test
