#include "preview/SegmentConverter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qoravtool {
namespace {

// libswresample's defaults, which SampleConverter keeps: the filter spans 32 taps at the lower
// of the two rates, cut off at 97 % of its half.
constexpr double kFilterTaps = 32;
constexpr double kCutoff = 0.97;
// A phase that repeats less often than this many times a second (rates such as 44101 Hz)
// would need a lead longer than the pre-roll that segments can pay.
constexpr int kMinPeriodsPerSecond = 4;

int64_t periodOf(int inRate, int outRate) { return inRate / std::gcd(inRate, outRate); }

// How far the filter reaches around an output sample, in input samples, with room to spare:
// twice the whole filter.
int64_t reachOf(int inRate, int outRate) {
    const double factor = std::min(outRate * kCutoff / inRate, 1.0);
    return 2 * (static_cast<int64_t>(std::ceil(kFilterTaps / factor)) + 2);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

SegmentConverter::SegmentConverter(const AVChannelLayout& layout, int outRate, int inRate)
    : converter_(layout, outRate),
      outRate_(outRate),
      inRate_(inRate),
      bytesPerFrame_(converter_.bytesPerFrame()) {}

int64_t SegmentConverter::leadSamples(int inRate, int outRate) {
    if (inRate <= 0 || outRate <= 0) return -1;
    if (inRate == outRate) return 0;
    const int64_t period = periodOf(inRate, outRate);
    if (period * kMinPeriodsPerSecond > inRate) return -1;
    return period + reachOf(inRate, outRate);
}

int64_t SegmentConverter::outputOf(int64_t position) const {
    return av_rescale_rnd(position, outRate_, inRate_, AV_ROUND_UP);
}

bool SegmentConverter::begin(int64_t first, const std::vector<FramePtr>& lead,
                             std::vector<uint8_t>& out) {
    int64_t leadCount = 0;
    for (const FramePtr& frame : lead) leadCount += frame->nb_samples;
    const int64_t leadStart = first - leadCount;
    int64_t start = first;
    if (inRate_ != outRate_ && !(first == 0 && lead.empty())) {
        const int64_t period = periodOf(inRate_, outRate_);
        start = floorDiv(first - reachOf(inRate_, outRate_), period) * period;
        if (start < leadStart || start < 0) return false;
    }
    first_ = first;
    position_ = start;
    next_ = outputOf(start);
    ownOutput_ = outputOf(first);
    int64_t at = leadStart;
    for (const FramePtr& frame : lead) {
        const int64_t end = at + frame->nb_samples;
        if (end > start &&
            !convertFrom(frame.get(), static_cast<int>(std::max<int64_t>(start - at, 0)), out))
            return false;
        at = end;
    }
    return true;
}

bool SegmentConverter::convert(const AVFrame* frame, std::vector<uint8_t>& out) {
    return convertFrom(frame, 0, out);
}

bool SegmentConverter::convertFrom(const AVFrame* frame, int offset, std::vector<uint8_t>& out) {
    if (frame->nb_samples <= offset) return true;
    // A change would make one converter flush and start over where this one cannot know.
    if (frame->sample_rate != inRate_ ||
        (format_ >= 0 &&
         (frame->format != format_ || !(ChannelLayout::usable(frame->ch_layout) == layout_)))) {
        diverged_ = true;
        return false;
    }
    if (format_ < 0) {
        format_ = frame->format;
        layout_ = ChannelLayout::usable(frame->ch_layout);
    }
    const size_t at = out.size();
    const int count = frame->nb_samples - offset;
    if (offset == 0) {
        if (!converter_.convert(frame, out)) return false;
    } else {
        // The samples from offset on, in a frame of their own.
        FramePtr part = makeFrame();
        if (!part) return false;
        part->format = frame->format;
        part->sample_rate = frame->sample_rate;
        part->nb_samples = count;
        if (av_channel_layout_copy(&part->ch_layout, &frame->ch_layout) < 0 ||
            av_frame_get_buffer(part.get(), 0) < 0 ||
            av_samples_copy(part->extended_data, frame->extended_data, 0, offset, count,
                            frame->ch_layout.nb_channels,
                            static_cast<AVSampleFormat>(frame->format)) < 0 ||
            !converter_.convert(part.get(), out))
            return false;
    }
    position_ += count;
    route(out, at);
    return true;
}

// Sorts the outputs appended to out from at on: those before the own ones go, those after
// them go to the surplus.
void SegmentConverter::route(std::vector<uint8_t>& out, size_t at) {
    const int64_t made = static_cast<int64_t>(out.size() - at) / bytesPerFrame_;
    const int64_t early = std::clamp<int64_t>(ownOutput_ - next_, 0, made);
    if (early > 0) out.erase(out.begin() + at, out.begin() + at + early * bytesPerFrame_);
    next_ += early;
    if (ownEnded_) {
        const int64_t kept = std::clamp<int64_t>(ownOutputEnd_ - next_, 0, made - early);
        const auto later = out.begin() + at + kept * bytesPerFrame_;
        surplus_.insert(surplus_.end(), later, out.end());
        out.erase(later, out.end());
    }
    next_ += made - early;
}

void SegmentConverter::endOwn(std::vector<uint8_t>& out) {
    ownEnded_ = true;
    ownEnd_ = position_;
    ownOutputEnd_ = outputOf(position_);
    // Outputs past the own samples need input past them, which comes only now; should a
    // converter give them early, they still go to the surplus.
    const int64_t given = static_cast<int64_t>(out.size()) / bytesPerFrame_;
    const int64_t over = std::clamp<int64_t>(next_ - ownOutputEnd_, 0, given);
    if (over > 0) {
        surplus_.assign(out.end() - over * bytesPerFrame_, out.end());
        out.resize(out.size() - over * bytesPerFrame_);
    }
}

bool SegmentConverter::flush(std::vector<uint8_t>& out) {
    const size_t at = out.size();
    if (!converter_.flush(out)) return false;
    route(out, at);
    return true;
}

bool SegmentConverter::complete() const { return !ownEnded_ || next_ >= ownOutputEnd_; }

void SegmentConverter::continueInto(std::vector<uint8_t>& out) {
    first_ = ownEnd_;
    ownOutput_ = ownOutputEnd_;
    ownEnded_ = false;
    out.insert(out.end(), surplus_.begin(), surplus_.end());
    surplus_.clear();
}

}  // namespace qoravtool
