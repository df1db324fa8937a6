#include "preview/SampleConverter.h"

#include <algorithm>

namespace qoravtool {
namespace {

// Runs up to this many input samples are kept to be completed when flushed; longer ones come
// out whole from the resampler.
constexpr int64_t kShortRunSamples = 16384;

}  // namespace

SampleConverter::SampleConverter(const AVChannelLayout& layout, int sampleRate)
    : layout_(ChannelLayout::usable(layout)), rate_(sampleRate) {}

SwrPtr SampleConverter::makeResampler(const ChannelLayout& inLayout, int inFormat,
                                      int inRate) const {
    SwrContext* raw = nullptr;
    // The resampler only reads the layouts (this FFmpeg declares them non-const).
    const int status =
        swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&layout_.get()), AV_SAMPLE_FMT_S16,
                            rate_, const_cast<AVChannelLayout*>(&inLayout.get()),
                            static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
    SwrPtr swr(raw);
    if (status < 0 || !swr || swr_init(swr.get()) < 0) return nullptr;
    return swr;
}

bool SampleConverter::configure(const AVFrame* frame) {
    ChannelLayout layout = ChannelLayout::usable(frame->ch_layout);
    SwrPtr swr = makeResampler(layout, frame->format, frame->sample_rate);
    if (!swr) return false;
    swr_ = std::move(swr);
    inLayout_ = std::move(layout);
    inFormat_ = frame->format;
    inRate_ = frame->sample_rate;
    inputSamples_ = 0;
    outputSamples_ = 0;
    shortRun_.clear();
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
    inputSamples_ += frame->nb_samples;
    if (inRate_ != rate_ && inputSamples_ <= kShortRunSamples) {
        FramePtr copy(av_frame_clone(frame));
        if (!copy) return false;
        shortRun_.push_back(std::move(copy));
    } else {
        shortRun_.clear();
    }
    const size_t before = out.size();
    if (!drain(swr_.get(), frame->extended_data, frame->nb_samples, out)) return false;
    outputSamples_ += static_cast<int64_t>(out.size() - before) / bytesPerFrame();
    return true;
}

bool SampleConverter::flush(std::vector<uint8_t>& out) {
    if (!swr_) return true;
    const size_t before = out.size();
    if (!drain(swr_.get(), nullptr, 0, out)) return false;
    outputSamples_ += static_cast<int64_t>(out.size() - before) / bytesPerFrame();
    const bool complete = completeShortRun(out);
    // A flushed resampler takes no more input: the next frame sets up a new one.
    swr_.reset();
    shortRun_.clear();
    return complete;
}

// A short run comes out of the resampler short or empty. Its samples are resampled again,
// followed by silence that lets the filter reach past the last of them, and the missing end is
// appended: the samples before it are the ones the resampler gave already.
bool SampleConverter::completeShortRun(std::vector<uint8_t>& out) {
    if (shortRun_.empty() || inRate_ == rate_) return true;
    const int64_t expected = av_rescale_rnd(inputSamples_, rate_, inRate_, AV_ROUND_UP);
    if (outputSamples_ >= expected) return true;
    SwrPtr swr = makeResampler(inLayout_, inFormat_, inRate_);
    if (!swr) return false;
    std::vector<uint8_t> again;
    for (const FramePtr& frame : shortRun_) {
        if (!drain(swr.get(), frame->extended_data, frame->nb_samples, again)) return false;
    }
    // Far more silence than the filter reaches at either rate.
    const int padding =
        static_cast<int>(std::max<int64_t>(256, av_rescale_rnd(256, inRate_, rate_, AV_ROUND_UP)));
    const int channels = inLayout_->nb_channels;
    const auto format = static_cast<AVSampleFormat>(inFormat_);
    uint8_t** silence = nullptr;
    if (av_samples_alloc_array_and_samples(&silence, nullptr, channels, padding, format, 0) < 0)
        return false;
    av_samples_set_silence(silence, 0, padding, channels, format);
    const bool padded = drain(swr.get(), silence, padding, again);
    av_freep(&silence[0]);
    av_freep(&silence);
    if (!padded || !drain(swr.get(), nullptr, 0, again)) return false;
    const int64_t given = static_cast<int64_t>(again.size()) / bytesPerFrame();
    const int64_t end = std::min(expected, given);
    if (end > outputSamples_)
        out.insert(out.end(), again.begin() + outputSamples_ * bytesPerFrame(),
                   again.begin() + end * bytesPerFrame());
    outputSamples_ = std::max(outputSamples_, end);
    return true;
}

bool SampleConverter::drain(SwrContext* swr, const uint8_t* const* input, int inputSamples,
                            std::vector<uint8_t>& out) const {
    const int room = swr_get_out_samples(swr, inputSamples);
    if (room < 0) return false;
    if (room == 0) return true;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room) * bytesPerFrame());
    uint8_t* target = out.data() + at;
    const int made =
        swr_convert(swr, &target, room, const_cast<const uint8_t**>(input), inputSamples);
    if (made < 0) {
        out.resize(at);
        return false;
    }
    out.resize(at + static_cast<size_t>(made) * bytesPerFrame());
    return true;
}

}  // namespace qoravtool
