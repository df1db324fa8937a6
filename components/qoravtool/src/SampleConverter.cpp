/*
 * Feeds decoded frames through a resampler and appends interleaved 16-bit samples to the caller's
 * buffer. convert() sets the resampler up at the first frame and again when the input changes,
 * flushing the old one first so that its tail is not lost. The caller ends with flush() to get the
 * remaining samples.
 */
#include "SampleConverter.h"

namespace qoravtool {

SampleConverter::SampleConverter(const AVChannelLayout& layout, int sampleRate)
    : layout_(ChannelLayout::usable(layout)), rate_(sampleRate) {}

bool SampleConverter::configure(const AVFrame* frame) {
    ChannelLayout layout = ChannelLayout::usable(frame->ch_layout);
    SwrContext* raw = nullptr;
    // The resampler only reads the layouts (this FFmpeg declares them non-const).
    const int status = swr_alloc_set_opts2(
        &raw, const_cast<AVChannelLayout*>(&layout_.get()), AV_SAMPLE_FMT_S16, rate_,
        const_cast<AVChannelLayout*>(&layout.get()), static_cast<AVSampleFormat>(frame->format),
        frame->sample_rate, 0, nullptr);
    // Ownership is taken before the checks, so a failed setup frees the new context. The members
    // change only after swr_init() succeeds.
    SwrPtr swr(raw);
    if (status < 0 || !swr || swr_init(swr.get()) < 0) return false;
    swr_ = std::move(swr);
    inLayout_ = std::move(layout);
    inFormat_ = frame->format;
    inRate_ = frame->sample_rate;
    return true;
}

bool SampleConverter::convert(const AVFrame* frame, std::vector<uint8_t>& out) {
    if (frame->nb_samples <= 0) return true;
    const bool same = swr_ && frame->format == inFormat_ && frame->sample_rate == inRate_ &&
                      ChannelLayout::usable(frame->ch_layout) == inLayout_;
    if (!same) {
        if (swr_ && !flush(out)) return false;
        if (!configure(frame)) return false;
    }
    return drain(frame->extended_data, frame->nb_samples, out);
}

bool SampleConverter::flush(std::vector<uint8_t>& out) {
    if (!swr_) return true;
    // Null input asks swr_convert() for the samples it has buffered.
    return drain(nullptr, 0, out);
}

bool SampleConverter::drain(const uint8_t* const* input, int inputSamples,
                            std::vector<uint8_t>& out) {
    // This is an upper bound, so out is cut back afterwards. In stereo, room for 1040 frames adds
    // 4160 bytes; if 1024 are made, 4096 stay.
    const int room = swr_get_out_samples(swr_.get(), inputSamples);
    if (room < 0) return false;
    if (room == 0) return true;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room) * bytesPerFrame());
    uint8_t* target = out.data() + at;
    const int made =
        swr_convert(swr_.get(), &target, room, const_cast<const uint8_t**>(input), inputSamples);
    if (made < 0) {
        out.resize(at);
        return false;
    }
    out.resize(at + static_cast<size_t>(made) * bytesPerFrame());
    return true;
}

}  // namespace qoravtool
