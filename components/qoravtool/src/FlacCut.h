// The exact cut of a FLAC stream: the inner frames copied, renumbered by sample for a stream of
// variable block size, and the two frames at the ends decoded and stored again holding only
// the range's samples. Every frame is also decoded for the MD5 signature of the cut's samples.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "FfmpegPtr.h"

struct AVMD5;

namespace qoravtool {

class FlacCut {
public:
    // Null when no decoder opens for the stream.
    static std::unique_ptr<FlacCut> create(const AVCodecParameters* parameters,
                                           AVRational timeBase);
    FlacCut(const FlacCut&) = delete;
    FlacCut& operator=(const FlacCut&) = delete;

    // Takes packet, a whole frame of the source, of which the samples [from, to) (counted
    // within the frame) belong to the cut, and leaves in it the cut's frame: the same frame
    // renumbered when it is kept whole, else a frame of just those samples. False when the frame
    // does not decode or cannot be stored.
    bool take(AVPacket* packet, int from, int to);

    uint64_t samples() const { return samples_; }
    int minBlock() const { return minBlock_ ? minBlock_ : lastBlock_; }
    int maxBlock() const { return maxBlock_; }
    int minFrameBytes() const { return minFrame_; }
    int maxFrameBytes() const { return maxFrame_; }
    // The MD5 of every sample taken, as STREAMINFO states it.
    std::array<uint8_t, 16> md5();

private:
    FlacCut(CodecContextPtr decoder, int bitsPerSample, int channels, int sampleRate);

    CodecContextPtr decoder_;
    FramePtr frame_;
    std::unique_ptr<AVMD5, void (*)(void*)> md5_;
    int bits_;
    int channels_;
    int rate_;
    uint64_t samples_ = 0;
    int minBlock_ = 0;
    int maxBlock_ = 0;
    int minFrame_ = 0;
    int maxFrame_ = 0;
    int lastBlock_ = 0;  // the last frame's block, which STREAMINFO's minimum leaves out
    std::vector<int32_t> pcm_;
    std::vector<uint8_t> bytes_;
};

}  // namespace qoravtool
