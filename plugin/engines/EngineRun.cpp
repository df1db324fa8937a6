/*
 * Passes one run's calls to the engine on its own handle and turns the settings' non-zero answers
 * into true.
 */
#include "engines/EngineRun.h"

bool EngineRun::setInput(const QByteArray& path) {
    return AV_SetInputpath(handle(), path.constData()) != 0;
}

bool EngineRun::getInputFileAttr(TAVFileAttr* file, TAVAudioAttr* audio) {
    return AV_GetInputFileAttr(handle(), file, audio, nullptr) != 0;
}

bool EngineRun::setOutputFormat(int32_t code) { return AV_SetOutputFormatEx(handle(), code) != 0; }

bool EngineRun::setAudio(const char* codec, int32_t channels, int32_t sampleRate, int32_t bitRate) {
    return AV_SetAudioAttr(handle(), qoravtool::audioAttr(codec, channels, sampleRate, bitRate)) !=
           0;
}

// Takes a length, not an end: a cut from 2000 to 5000 ms passes 2000 and 3000.
bool EngineRun::setCutTime(int64_t startMs, int64_t lengthMs) {
    return AV_SetCutTime_Millisecond(handle(), startMs, lengthMs) != 0;
}

bool EngineRun::setOutput(const QByteArray& path) {
    return AV_SetOutputPath(handle(), path.constData()) != 0;
}

int32_t EngineRun::convert() {
    const int32_t r = AV_Convert(handle());
    // Pairs with the acquire load in result(), which reads 0 both before the first conversion ends
    // and after a failed one.
    result_.store(r, std::memory_order_release);
    return r;
}

int32_t EngineRun::progress() const { return AV_GetProgress(handle()); }

void EngineRun::stop() {
    // Without an open handle there is nothing to stop.
    if (handle() != 0) AV_Stop(handle());
}
