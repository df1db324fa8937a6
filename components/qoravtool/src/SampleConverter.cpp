#include "SampleConverter.h"

namespace qoravtool {
namespace {

// A layout the resampler can mix: a frame's own layout, or the usual one for its channel count
// when the decoder gave only the count.
void usableLayout(const AVChannelLayout& from, AVChannelLayout* to) {
    if (from.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(to, &from) < 0)
        av_channel_layout_default(to, from.nb_channels);
}

}  // namespace

SampleConverter::SampleConverter(const AVChannelLayout& layout, int sampleRate)
    : rate_(sampleRate) {
    usableLayout(layout, &layout_);
}

SampleConverter::~SampleConverter() {
    av_channel_layout_uninit(&layout_);
    av_channel_layout_uninit(&inLayout_);
}

bool SampleConverter::configure(const AVFrame* frame) {
    AVChannelLayout layout{};
    usableLayout(frame->ch_layout, &layout);
    SwrContext* raw = nullptr;
    const int status = swr_alloc_set_opts2(&raw, &layout_, AV_SAMPLE_FMT_S16, rate_, &layout,
                                           static_cast<AVSampleFormat>(frame->format),
                                           frame->sample_rate, 0, nullptr);
    SwrPtr swr(raw);
    if (status < 0 || !swr || swr_init(swr.get()) < 0) {
        av_channel_layout_uninit(&layout);
        return false;
    }
    swr_ = std::move(swr);
    av_channel_layout_uninit(&inLayout_);
    inLayout_ = layout;
    inFormat_ = frame->format;
    inRate_ = frame->sample_rate;
    return true;
}

bool SampleConverter::convert(const AVFrame* frame, std::vector<uint8_t>& out) {
    if (frame->nb_samples <= 0) return true;
    AVChannelLayout layout{};
    usableLayout(frame->ch_layout, &layout);
    const bool same = swr_ && frame->format == inFormat_ && frame->sample_rate == inRate_ &&
                      av_channel_layout_compare(&layout, &inLayout_) == 0;
    av_channel_layout_uninit(&layout);
    if (!same) {
        if (swr_ && !flush(out)) return false;
        if (!configure(frame)) return false;
    }
    return drain(frame->extended_data, frame->nb_samples, out);
}

bool SampleConverter::flush(std::vector<uint8_t>& out) {
    if (!swr_) return true;
    return drain(nullptr, 0, out);
}

bool SampleConverter::drain(const uint8_t* const* input, int inputSamples,
                            std::vector<uint8_t>& out) {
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
