// The conversion engine alone, as a whole process: one cut through its C interface, as
// varnek-cut makes it, for the benchmark of varnek-cut against the engine.
//
//   cut-tool-engine-cut SOURCE START_MS LENGTH_MS OUTPUT
#include <cstdlib>
#include <cstring>

#include "qoravtool/QorAVTool.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const int32_t h = AV_Open();
    TAVAudioAttr copy;
    std::memset(&copy, 0, sizeof copy);
    std::strcpy(copy.Codec, "copy");
    const bool done = h && AV_SetInputpath(h, argv[1]) &&
                      AV_SetOutputFormatEx(h, AV_FORMAT_SAME_AS_SOURCE) &&
                      AV_SetAudioAttr(h, copy) &&
                      AV_SetCutTime_Millisecond(h, std::atoll(argv[2]), std::atoll(argv[3])) &&
                      AV_SetOutputPath(h, argv[4]) && AV_Convert(h);
    if (h) AV_Close(h);
    return done ? 0 : 1;
}
