// Decoded frames to interleaved 16-bit samples of a given channel layout and rate, through
// one SwrContext with libswresample's default settings (those of the ffmpeg command line).
#pragma once

#include <cstdint>
#include <vector>

#include "core/FfmpegPtr.h"

namespace qoravtool {

class SampleConverter {
public:
    SampleConverter(const AVChannelLayout& layout, int sampleRate);
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    // Appends the converted samples of frame to out. A frame whose format, layout or rate
    // differs from the previous one's flushes the previous conversion first. False when the
    // conversion cannot be set up.
    bool convert(const AVFrame* frame, std::vector<uint8_t>& out);
    // Appends what the resampler still holds. Every run of frames with one format, layout
    // and rate gives ceil(samples * rate / input rate) output samples, a short run too.
    bool flush(std::vector<uint8_t>& out);
    int bytesPerFrame() const { return 2 * layout_->nb_channels; }

private:
    bool configure(const AVFrame* frame);
    SwrPtr makeResampler(const ChannelLayout& inLayout, int inFormat, int inRate) const;
    bool drain(SwrContext* swr, const uint8_t* const* input, int inputSamples,
               std::vector<uint8_t>& out) const;
    bool completeShortRun(std::vector<uint8_t>& out);

    ChannelLayout layout_;
    int rate_;
    SwrPtr swr_;
    ChannelLayout inLayout_;
    int inFormat_ = -1;
    int inRate_ = 0;
    int64_t inputSamples_ = 0;   // fed since the resampler was set up
    int64_t outputSamples_ = 0;  // given since then
    // The input of a short run, kept while it is short: the resampler gives nothing for fewer
    // input samples than its filter spans, even when flushed.
    std::vector<FramePtr> shortRun_;
};

}  // namespace qoravtool
