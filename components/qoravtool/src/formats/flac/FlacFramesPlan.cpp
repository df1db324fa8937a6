/*
 * Measures each packet's overlap with the sample range and hands that part of the frame to one
 * FlacCut, whose counters and MD5 end up in STREAMINFO. prepare() creates the cut, so it has to
 * succeed before take() or finish(), which use it unchecked. take() compares in samples, whatever
 * the stream's time base, and its answer also tells the packet loop when the range is used up.
 * finish() comes last, once the frames are in the file, because it rewrites a header that
 * describes them.
 */
#include "formats/flac/FlacFramesPlan.h"

#include <algorithm>

#include "core/RunControl.h"
#include "formats/flac/FlacCut.h"
#include "formats/flac/FlacStreamInfo.h"

namespace qoravtool {

FlacFramesPlan::FlacFramesPlan(const AVStream* audio, int threads, RunControl& control)
    : audio_(audio), threads_(threads), control_(control) {}

// Defined here, where FlacCut is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
FlacFramesPlan::~FlacFramesPlan() = default;

bool FlacFramesPlan::prepare(PacketInput&) {
    // Every frame is decoded for the MD5 signature, on the decoder's threads.
    cut_ = FlacCut::create(audio_->codecpar, audio_->time_base, threads_);
    return cut_ || control_.fail(ErrorCode::kDecode, "no FLAC decoder");
}

CopyPlan::Take FlacFramesPlan::take(AVPacket* packet, int64_t time) {
    const AVRational tb = audio_->time_base;
    const AVRational sampleTb{1, audio_->codecpar->sample_rate};
    const int64_t duration = std::max<int64_t>(packet->duration, 0);
    const int64_t firstSample = av_rescale_q(time, tb, sampleTb);
    const int64_t samples = av_rescale_q(duration, tb, sampleTb);
    // Both bounds are positions inside this frame. With a frame of 4096 samples starting at 8192
    // and a range from 10000 to 20000, from is 1808 and to is 4096.
    const int64_t from = std::clamp<int64_t>(range_.startSample - firstSample, 0, samples);
    const int64_t to = std::clamp<int64_t>(range_.endSample - firstSample, 0, samples);
    // No overlap: a frame before the range is skipped, and one that starts at or after its end
    // stops the copy. A packet without a duration has no samples and lands here too.
    if (to <= from) return firstSample >= range_.endSample ? Take::kEnd : Take::kSkip;
    // Kept across the call, so that the packet's stream does not depend on what the cut leaves in
    // it.
    const int streamIndex = packet->stream_index;
    if (!cut_->take(packet, static_cast<int>(from), static_cast<int>(to),
                    static_cast<int>(samples))) {
        control_.fail(ErrorCode::kDecode, "a FLAC frame that does not decode");
        return Take::kFailed;
    }
    packet->stream_index = streamIndex;
    // The packet now starts at its first kept sample: 8192 + 1808 = 10000 in the example above,
    // converted back to the stream's time base.
    packet->pts = packet->dts = av_rescale_q(firstSample + from, sampleTb, tb);
    packet->duration = av_rescale_q(to - from, sampleTb, tb);
    return firstSample + to >= range_.endSample ? Take::kLast : Take::kCopy;
}

bool FlacFramesPlan::finish(int fd) {
    FlacStreamInfo::Fields fields;
    fields.totalSamples = static_cast<int64_t>(cut_->samples());
    fields.minBlock = cut_->minBlock();
    fields.maxBlock = cut_->maxBlock();
    fields.minFrameBytes = cut_->minFrameBytes();
    fields.maxFrameBytes = cut_->maxFrameBytes();
    const std::optional<std::array<uint8_t, 16>> md5 = cut_->md5();
    // Without an MD5 the cut fails before STREAMINFO is touched, so a decoding error can also
    // surface here, after every take() succeeded.
    if (!md5) return control_.fail(ErrorCode::kDecode, "a FLAC frame that does not decode");
    fields.md5 = *md5;
    return FlacStreamInfo::rewrite(fd, fields) ||
           control_.fail(ErrorCode::kWrite, "rewriting the FLAC stream info");
}

}  // namespace qoravtool
