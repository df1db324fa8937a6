// Where a direct cut writes, and how it ends; shared by the direct-cut driver and the formats'
// own cuts.
#pragma once

#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qoravtool {

class FileAvio;

enum class DirectCutResult { kDone, kFailed, kUnsuitable };

// The copier's output, whose header is written, and its packet writer (which takes the input's
// time base and leaves the packet empty).
struct DirectCutOutput {
    AVFormatContext* format = nullptr;
    FileAvio* avio = nullptr;
    int fd = -1;
    std::function<bool(AVPacket*)> writePacket;
};

}  // namespace qoravtool
