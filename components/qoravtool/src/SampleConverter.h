// Decoded frames to interleaved 16-bit samples of a given channel layout and rate, through
// one SwrContext with libswresample's default settings (those of the ffmpeg command line).
#pragma once

#include <cstdint>
#include <vector>

#include "FfmpegPtr.h"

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
    // Appends what the resampler still holds.
    bool flush(std::vector<uint8_t>& out);
    int bytesPerFrame() const { return 2 * layout_->nb_channels; }

    // True when frames of this rate need resampling, which keeps state from frame to frame.
    bool resamples(int inputRate) const { return inputRate != rate_; }

private:
    bool configure(const AVFrame* frame);
    bool drain(const uint8_t* const* input, int inputSamples, std::vector<uint8_t>& out);

    ChannelLayout layout_;
    int rate_;
    SwrPtr swr_;
    ChannelLayout inLayout_;
    int inFormat_ = -1;
    int inRate_ = 0;
};

}  // namespace qoravtool
