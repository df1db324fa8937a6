// The STREAMINFO block of a FLAC file written by stream copy, made to describe the frames the
// file actually holds.
#pragma once

#include <array>
#include <cstdint>

namespace qoravtool {

class FlacStreamInfo {
public:
    // What a cut's STREAMINFO states; 0 for "unknown" in the sizes, all zeros in md5 for "not
    // computed".
    struct Fields {
        int64_t totalSamples = 0;
        int minBlock = 0;
        int maxBlock = 0;
        int minFrameBytes = 0;
        int maxFrameBytes = 0;
        std::array<uint8_t, 16> md5{};
    };
    // Rewrites those fields in the FLAC file open as fd. False when fd does not start with a
    // STREAMINFO block or the write fails.
    static bool rewrite(int fd, const Fields& fields);
};

}  // namespace qoravtool
