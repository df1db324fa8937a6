// The exact cut of a FLAC stream: the inner frames copied, renumbered by sample for a stream of
// variable block size, and the two frames at the ends decoded and stored again holding only
// the range's samples. Every frame is also decoded for the MD5 signature of the cut's samples.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/FfmpegPtr.h"
#include "core/Md5.h"

namespace qoravtool {

class FlacCut {
public:
    // Null when no decoder opens for the stream. threads: for decoding the whole frames.
    static std::unique_ptr<FlacCut> create(const AVCodecParameters* parameters, AVRational timeBase,
                                           int threads);
    FlacCut(const FlacCut&) = delete;
    FlacCut& operator=(const FlacCut&) = delete;

    // Takes packet, a whole frame of the source of frameSamples samples, of which [from, to)
    // (counted within the frame) belong to the cut, and leaves in it the cut's frame: the same
    // frame renumbered when it is kept whole, else a frame of just those samples. Frames come
    // in order; only the first and the last may be partial. False when the frame does not
    // decode or cannot be stored.
    bool take(AVPacket* packet, int from, int to, int frameSamples);

    uint64_t samples() const { return samples_; }
    int minBlock() const { return minBlock_ ? minBlock_ : lastBlock_; }
    int maxBlock() const { return maxBlock_; }
    int minFrameBytes() const { return minFrame_; }
    int maxFrameBytes() const { return maxFrame_; }
    // The MD5 of every sample taken, as STREAMINFO states it, once; empty when a frame did not
    // decode.
    std::optional<std::array<uint8_t, 16>> md5();

    // Appends the samples [from, to) of a decoded frame to bytes as the MD5 signature covers
    // them: interleaved, little-endian, each in the depth's bytes. pcm, when given, receives
    // them as values. False when the frame is not one of channels and depth bits.
    static bool signatureOf(const AVFrame* frame, int from, int to, int channels, int bits,
                            std::vector<uint8_t>& bytes, std::vector<int32_t>* pcm);

private:
    FlacCut(CodecContextPtr decoder, CodecContextPtr wholeDecoder, int bitsPerSample, int channels,
            int sampleRate);
    // Adds the frame's samples [from, to) to the signature; with keepSamples also leaves them
    // in pcm_.
    bool extract(const AVFrame* frame, int from, int to, bool keepSamples);
    // Adds what the whole frames' decoder has ready (all of it once drained).
    bool receiveWhole(bool all);
    bool drainWhole();

    CodecContextPtr decoder_;       // for the frames at the ends
    CodecContextPtr wholeDecoder_;  // for the others, on threads
    bool sentWhole_ = false;
    bool drained_ = false;
    FramePtr frame_;
    Md5 md5_;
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
