// The exported C functions: each finds its handle's conversion and forwards to it. Nothing
// thrown inside crosses this boundary.
#include "qoravtool/QorAVTool.h"

#include <string>

#include "Conversion.h"
#include "HandleTable.h"

using qoravtool::Conversion;
using qoravtool::HandleTable;

namespace {

// Runs action on the handle's conversion; 0 for a handle that is not open or when anything
// fails (an allocation included).
template <typename Action>
int32_t withHandle(int32_t handle, Action action) noexcept {
    try {
        std::shared_ptr<Conversion> conversion = HandleTable::instance().find(handle);
        return conversion ? action(*conversion) : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

int32_t AV_Open(void) {
    try {
        return HandleTable::instance().open();
    } catch (...) {
        return 0;
    }
}

int32_t AV_SetInputpath(int32_t h, const char* path) {
    return withHandle(h, [path](Conversion& c) { return path && c.setInput(path) ? 1 : 0; });
}

int32_t AV_GetInputFileAttr(int32_t h, TAVFileAttr* file, TAVAudioAttr* audio, void* reserved) {
    (void)reserved;
    return withHandle(h, [=](Conversion& c) { return c.attributes(file, audio) ? 1 : 0; });
}

int32_t AV_SetOutputFormatEx(int32_t h, int32_t code) {
    return withHandle(h, [code](Conversion& c) { return c.setFormat(code) ? 1 : 0; });
}

int32_t AV_SetAudioAttr(int32_t h, TAVAudioAttr attr) {
    return withHandle(h, [&attr](Conversion& c) { return c.setAudio(attr) ? 1 : 0; });
}

int32_t AV_SetCutTime_Millisecond(int32_t h, int64_t start, int64_t length) {
    return withHandle(h, [=](Conversion& c) { return c.setCut(start, length) ? 1 : 0; });
}

int32_t AV_SetOutputPath(int32_t h, const char* path) {
    return withHandle(h, [path](Conversion& c) { return path && c.setOutput(path) ? 1 : 0; });
}

int32_t AV_Convert(int32_t h) {
    return withHandle(h, [](Conversion& c) { return c.convert() ? 1 : 0; });
}

int32_t AV_GetProgress(int32_t h) {
    return withHandle(h, [](Conversion& c) { return c.progress(); });
}

int32_t AV_Stop(int32_t h) {
    return withHandle(h, [](Conversion& c) {
        c.stop();
        return 1;
    });
}

int32_t AV_Close(int32_t h) {
    try {
        std::shared_ptr<Conversion> conversion = HandleTable::instance().close(h);
        if (!conversion) return 0;
        conversion->stop();
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
