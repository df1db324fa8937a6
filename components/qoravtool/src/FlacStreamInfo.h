// The STREAMINFO block of a FLAC file written by stream copy, made to describe the frames the
// file actually holds.
#pragma once

#include <cstdint>

namespace qoravtool {

class FlacStreamInfo {
public:
    // Rewrites, in the FLAC file open as fd, the total sample count, the smallest and largest
    // frame size, and the MD5 signature (cleared: a copy does not decode the audio, and an
    // all-zero signature means "not computed"). False when fd does not start with a
    // STREAMINFO block or the write fails.
    static bool rewrite(int fd, int64_t totalSamples, int minFrameBytes, int maxFrameBytes);
};

}  // namespace qoravtool
