// The converted samples of one segment of a source decoded in parallel, exactly as one
// converter (SampleConverter) that ran from the source's first sample gives them.
//
// Without resampling, conversion keeps no state, and a segment's own samples convert alone.
// A resampler's output depends on where it started. Its phase (where its output samples fall
// between its input samples) repeats every in / gcd(in, out) input samples, the period; its
// first few outputs also see its start, which it pads with a mirror of its first samples. A
// segment's resampler therefore starts in phase, at a multiple of the period at least the
// filter's reach before the segment's first own sample, in decoded samples that the join check
// covers (the lead): from its first own output on, its outputs are those of one resampler.
//
// Output sample n belongs to the segment whose own input samples hold n * in / out: a segment
// whose own samples are [first, end) of one decoder's output gives the outputs
// [ceil(first * out / in), ceil(end * out / in)). It reaches its last ones with the samples after
// its own (the next segment's first, decoded for the join check); what they give beyond that is
// kept apart (the surplus), for decoding on through the next segment if it does not join.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FfmpegPtr.h"
#include "preview/SampleConverter.h"

namespace qoravtool {

class SegmentConverter {
public:
    // inRate: the decoded samples' rate.
    SegmentConverter(const AVChannelLayout& layout, int outRate, int inRate);
    SegmentConverter(const SegmentConverter&) = delete;
    SegmentConverter& operator=(const SegmentConverter&) = delete;

    // How many decoded samples before its first own sample a segment's converter needs:
    // 0 without resampling, -1 when the phase repeats too seldom for segments to pay.
    static int64_t leadSamples(int inRate, int outRate);

    // Starts with the segment's first own sample at position first of one decoder's output.
    // lead: the decoded frames just before it. A first segment (first 0, no lead) starts
    // where one decoder does. False when the lead is too short to start in phase: the outputs
    // would not be one resampler's, and the segment cannot join.
    bool begin(int64_t first, const std::vector<FramePtr>& lead, std::vector<uint8_t>& out);
    // Takes the next decoded frame. False when it cannot be converted here; diverged() tells
    // whether that is because its format, layout or rate differs from the frames before.
    bool convert(const AVFrame* frame, std::vector<uint8_t>& out);
    // The own samples end with the frames given so far: later outputs are the surplus.
    void endOwn(std::vector<uint8_t>& out);
    // The source ends: converts what the resampler still holds.
    bool flush(std::vector<uint8_t>& out);
    // Goes on as the next segment's converter: its own samples start where this segment's
    // ended, and the surplus is its first output.
    void continueInto(std::vector<uint8_t>& out);

    bool diverged() const { return diverged_; }
    // False while outputs of the own samples are still to come: the samples after them were
    // too few for the filter to reach its last own output.
    bool complete() const;
    // Where the own samples start and how many there are so far (in decoded samples).
    int64_t first() const { return first_; }
    int64_t ownSamples() const { return (ownEnded_ ? ownEnd_ : position_) - first_; }

private:
    int64_t outputOf(int64_t position) const;
    bool convertFrom(const AVFrame* frame, int offset, std::vector<uint8_t>& out);
    void route(std::vector<uint8_t>& out, size_t at);

    SampleConverter converter_;
    int outRate_;
    int inRate_;
    int bytesPerFrame_;
    bool diverged_ = false;
    int format_ = -1;  // of the frames taken, to see a change
    ChannelLayout layout_;
    int64_t first_ = 0;     // the first own sample's position
    int64_t position_ = 0;  // the next decoded sample's position
    bool ownEnded_ = false;
    int64_t ownEnd_ = 0;        // the position after the own samples, once they ended
    int64_t next_ = 0;          // the index of the next output sample
    int64_t ownOutput_ = 0;     // the first own output
    int64_t ownOutputEnd_ = 0;  // the first output after them, once the own samples ended
    std::vector<uint8_t> surplus_;
};

}  // namespace qoravtool
