// A FLAC frame that holds its samples verbatim: how a cut stores the parts of the two frames
// at its ends, decoded and re-encoded without loss.
#pragma once

#include <cstdint>
#include <vector>

namespace qoravtool {

class FlacVerbatimFrame {
public:
    // The frame of a variable-block-size stream, numbered firstSample, that holds count
    // interleaved samples per channel (1 to 65536 of them, each a bitsPerSample-bit signed
    // value). The header states the sample rate and bit depth itself wherever the format has a
    // code for them. Empty when the parameters cannot be coded.
    static std::vector<uint8_t> encode(const int32_t* samples, int count, int channels,
                                       int bitsPerSample, int sampleRate, uint64_t firstSample);
};

}  // namespace qoravtool
