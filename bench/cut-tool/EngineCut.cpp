// The conversion engine alone, as a whole process: one cut through its C interface, as
// varnek-cut makes it, for the benchmark of varnek-cut against the engine.
//
//   cut-tool-engine-cut SOURCE START_MS LENGTH_MS OUTPUT
#include <cstdlib>

#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const qoravtool::EngineHandle h;
    const bool done =
        h && AV_SetInputpath(h.get(), argv[1]) &&
        AV_SetOutputFormatEx(h.get(), AV_FORMAT_SAME_AS_SOURCE) &&
        AV_SetAudioAttr(h.get(), qoravtool::audioAttr("copy")) &&
        AV_SetCutTime_Millisecond(h.get(), std::atoll(argv[2]), std::atoll(argv[3])) &&
        AV_SetOutputPath(h.get(), argv[4]) && AV_Convert(h.get());
    return done ? 0 : 1;
}
