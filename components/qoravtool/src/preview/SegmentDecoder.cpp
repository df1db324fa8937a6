/*
 * Runs a segment's packets through an FFmpeg decoder and sorts the frames by the packet that was
 * sent just before them. decode opens a new decoder and starts at packet 0; continueFrom takes
 * over the previous result's decoder and starts behind the packets it has already decoded. Both
 * call prepare and then feed, which hands frames to keep for the output and to appendRawSamples
 * for the join check. The methods are const and put their working state in the SegmentResult, so
 * several threads can share one SegmentDecoder.
 */
#include "preview/SegmentDecoder.h"

#include "analysis/InputMedia.h"
#include "core/RunControl.h"

namespace qoravtool {
namespace {

// A frame with buffers of its own, no larger than its samples: a decoder's frames come from a
// pool whose buffers may be much larger, and keeping them would keep the pool's memory.
FramePtr compactCopy(const AVFrame* frame) {
    FramePtr copy = makeFrame();
    if (!copy) return nullptr;
    // av_frame_get_buffer sizes the buffers from the format, sample count and layout, so these are
    // set before it; the samples can be copied only after it.
    copy->format = frame->format;
    copy->sample_rate = frame->sample_rate;
    copy->nb_samples = frame->nb_samples;
    if (av_channel_layout_copy(&copy->ch_layout, &frame->ch_layout) < 0 ||
        av_frame_get_buffer(copy.get(), 0) < 0 || av_frame_copy(copy.get(), frame) < 0 ||
        av_frame_copy_props(copy.get(), frame) < 0)
        return nullptr;
    return copy;
}

}  // namespace

// The bytes' place is kept as an offset, not a pointer, since data may move when it grows. With
// 1000 bytes in data, a packet of 400 gets offset 1000 and leaves 1400. Side data is copied, so
// the source packet can be released afterwards.
SegmentPacket SegmentPacket::of(const AVPacket* packet, std::vector<uint8_t>& data) {
    SegmentPacket copy;
    copy.offset = data.size();
    copy.size = packet->size;
    copy.pts = packet->pts;
    copy.dts = packet->dts;
    copy.duration = packet->duration;
    copy.flags = packet->flags;
    data.insert(data.end(), packet->data, packet->data + packet->size);
    for (int i = 0; i < packet->side_data_elems; ++i) {
        const AVPacketSideData& side = packet->side_data[i];
        copy.sideData.emplace_back(side.type,
                                   std::vector<uint8_t>(side.data, side.data + side.size));
    }
    return copy;
}

// Expects a blank packet, as av_packet_unref leaves it. No buffer reference is set, so data must
// stay alive and unmoved until the packet has been sent.
bool SegmentPacket::fill(AVPacket* packet, const std::vector<uint8_t>& data) const {
    // The decoder copies a packet without a buffer of its own before it keeps it.
    packet->data = const_cast<uint8_t*>(data.data() + offset);
    packet->size = size;
    packet->pts = pts;
    packet->dts = dts;
    packet->duration = duration;
    packet->flags = flags;
    for (const auto& [type, bytes] : sideData) {
        uint8_t* to = av_packet_new_side_data(packet, type, bytes.size());
        if (!to) return false;
        std::copy(bytes.begin(), bytes.end(), to);
    }
    return true;
}

void appendRawSamples(const AVFrame* frame, JoinSamples& out) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    // The bytes in one plane: 1024 planar stereo float samples give 1024 * 4 = 4096 for each of
    // two planes, packed ones 8192 in a single plane.
    const size_t bytes = static_cast<size_t>(frame->nb_samples) * av_get_bytes_per_sample(format) *
                         (planar ? 1 : channels);
    // Frames of another format make the samples unlike any other decode's.
    if (out.format >= 0 && out.format != frame->format) out.format = AV_SAMPLE_FMT_NONE;
    // Requiring empty bytes keeps a format that the line above reset to -1 from being set again by
    // a later frame.
    if (out.bytes.empty() && out.format < 0) out.format = frame->format;
    // extended_data has an entry for each plane, even beyond the eight that data can hold.
    for (int plane = 0; plane < (planar ? channels : 1); ++plane)
        out.bytes.insert(out.bytes.end(), frame->extended_data[plane],
                         frame->extended_data[plane] + bytes);
}

SegmentDecoder::SegmentDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                               const AVChannelLayout& layout, int sampleRate, bool convert)
    : parameters_(makeCodecParameters()),
      timeBase_(timeBase),
      layout_(ChannelLayout::usable(layout)),
      sampleRate_(sampleRate),
      inputRate_(parameters->sample_rate),
      convert_(convert) {
    // A failed copy leaves parameters_ null: decode then reports out of memory, and
    // decodeHeadAgain returns empty samples.
    if (parameters_ && avcodec_parameters_copy(parameters_.get(), parameters) < 0)
        parameters_.reset();
}

void SegmentDecoder::prepare(const Segment& segment, std::vector<uint8_t> buffer,
                             SegmentResult& result) const {
    if (!convert_) return;
    // Room for the own packets' samples, so that the buffer grows at most once.
    int64_t duration = 0;
    // Packets without a duration add nothing, so the reservation can come out too small and the
    // buffer may still have to grow.
    for (size_t i = segment.ownBegin; i < segment.ownEnd; ++i)
        duration += std::max<int64_t>(segment.packets[i].duration, 0);
    const int64_t samples = av_rescale_q(duration, timeBase_, AVRational{1, sampleRate_});
    buffer.clear();
    // Two bytes per sample and channel, with 8192 samples to spare: ten seconds of stereo at 48000
    // Hz reserve (480000 + 8192) * 2 * 2 = 1952768 bytes. clear leaves a reused buffer its
    // capacity, so this allocates only when that is too small.
    buffer.reserve(static_cast<size_t>(samples + 8192) * 2 * layout_->nb_channels);
    result.pcm = std::move(buffer);
}

bool SegmentDecoder::keep(const AVFrame* frame, bool own, SegmentResult& result) const {
    if (convert_) {
        // The frames after the own ones convert too: they give the last own outputs.
        if (result.converter->convert(frame, result.pcm)) return true;
        // After diverged the pipeline can still decode the segment on from the previous one's
        // decoder, unless it is the first; an error ends the run.
        if (result.converter->diverged())
            result.diverged = true;
        else
            result.error = EngineError(ErrorCode::kDecode, "converting the samples");
        return false;
    }
    if (!own) return true;
    result.frames.push_back(compactCopy(frame));
    if (!result.frames.back()) {
        result.error = EngineError(ErrorCode::kOutOfMemory, "a frame");
        return false;
    }
    return true;
}

// Sorting by packet index holds only for decoders that give a packet's frames before they take the
// next packet. A true result with inPhase false means that decoding stopped at the first own
// packet.
bool SegmentDecoder::feed(AVCodecContext* decoder, const Segment& segment, size_t from,
                          bool starting, const RunControl& control, SegmentResult& result) const {
    FramePtr frame = makeFrame();
    PacketPtr packet = makePacket();
    if (!frame || !packet) {
        result.error = EngineError(ErrorCode::kOutOfMemory, "a frame or a packet");
        return false;
    }
    // With ownBegin 20, ownEnd 400, leadPackets 2 and checkPackets 10 the head is [18, 30); with
    // tailLead 2 the tail starts at 398. A tail has to cover the same packets as the next
    // segment's head, or their bytes could not match. std::min keeps the unsigned subtractions
    // from wrapping.
    const size_t headBegin = segment.ownBegin - std::min(segment.leadPackets, segment.ownBegin);
    const size_t headEnd = std::min(segment.ownEnd, segment.ownBegin + segment.checkPackets);
    const size_t tailBegin =
        segment.ownEnd - std::min(segment.tailLead, segment.ownEnd - segment.ownBegin);
    std::vector<FramePtr> lead;  // the lead's frames, for the converter to start in
    bool ownEnded = false;
    // The last segment also drains what the decoder holds back until the end.
    const size_t sends = segment.packets.size() + (segment.last ? 1 : 0);
    for (size_t i = from; i < sends; ++i) {
        if (control.stopRequested()) {
            result.error = EngineError(ErrorCode::kStopped, "");
            return false;
        }
        const bool drain = i == segment.packets.size();
        // Runs just before the first own packet is sent, when lead holds the frames of the lead
        // packets. A continued converter is already running and must not begin again.
        if (convert_ && starting && i == segment.ownBegin) {
            if (!result.converter->begin(segment.firstSample, lead, result.pcm)) {
                if (result.converter->diverged()) {
                    result.diverged = true;
                    return false;
                }
                // Not one resampler's outputs: this segment cannot join, and is decoded on
                // from the previous one's decoder instead.
                result.inPhase = false;
                return true;
            }
            lead.clear();
        }
        // Has to come before the first later packet's frames are converted, or their outputs would
        // count as own ones.
        if (convert_ && !ownEnded && !drain && i >= segment.ownEnd) {
            result.converter->endOwn(result.pcm);
            ownEnded = true;
        }
        if (!drain && !segment.packets[i].fill(packet.get(), segment.data)) {
            result.error = EngineError(ErrorCode::kOutOfMemory, "a packet's side data");
            return false;
        }
        const int sent = avcodec_send_packet(decoder, drain ? nullptr : packet.get());
        // The packet only referred to the segment's bytes; unref frees its side data.
        av_packet_unref(packet.get());
        // Out of memory is the one send error that ends the segment; after another, such as for a
        // damaged packet, the loop goes on.
        if (sent == AVERROR(ENOMEM)) {
            result.error = EngineError(ErrorCode::kOutOfMemory, "avcodec_send_packet", sent);
            return false;
        }
        // Frames from the drain are own samples of the last segment, but belong to neither head
        // nor tail.
        const bool own = drain || (i >= segment.ownBegin && i < segment.ownEnd);
        const bool after = !drain && i >= segment.ownEnd;
        const bool head = !drain && i >= headBegin && i < headEnd;
        const bool tail = !drain && !segment.last && i >= tailBegin;
        const bool leading = convert_ && starting && i >= headBegin && i < segment.ownBegin;
        // Empties the decoder before the next send, since a frame left inside would be attributed
        // to a later packet. The loop ends when the decoder wants more input, when it is fully
        // drained, or on a decoding error, which is passed over.
        for (;;) {
            const int got = avcodec_receive_frame(decoder, frame.get());
            if (got == AVERROR(ENOMEM)) {
                result.error = EngineError(ErrorCode::kOutOfMemory, "avcodec_receive_frame", got);
                return false;
            }
            if (got < 0) break;
            if (head) appendRawSamples(frame.get(), result.head);
            if (tail) appendRawSamples(frame.get(), result.tail);
            // Without conversion continueFrom needs these frames themselves; when converting, keep
            // passes them to the converter, which carries their outputs over.
            if (after && !convert_) {
                result.tailFrames.push_back(compactCopy(frame.get()));
                if (!result.tailFrames.back()) {
                    result.error = EngineError(ErrorCode::kOutOfMemory, "a frame");
                    return false;
                }
            }
            if (leading) {
                lead.push_back(compactCopy(frame.get()));
                if (!lead.back()) {
                    result.error = EngineError(ErrorCode::kOutOfMemory, "a frame");
                    return false;
                }
            }
            if ((own || (after && convert_)) && !keep(frame.get(), own, result)) return false;
            av_frame_unref(frame.get());
        }
    }
    if (convert_) {
        // Comes before the check of complete, because the last own outputs may still be inside the
        // resampler.
        if (segment.last && !result.converter->flush(result.pcm)) {
            result.error = EngineError(ErrorCode::kDecode, "converting the last samples");
            return false;
        }
        if (!result.converter->complete()) {
            // Too few samples after the own ones for the last own outputs.
            result.diverged = true;
            return false;
        }
        // When resampling, the pipeline accepts a join only if this equals the position where the
        // previous segment's own samples ended.
        result.firstSample = result.converter->first();
        result.ownSamples = result.converter->ownSamples();
    }
    result.tailPackets = segment.packets.size() - segment.ownEnd;
    return true;
}

SegmentResult SegmentDecoder::decode(Segment segment, const RunControl& control,
                                     std::vector<uint8_t> buffer) const {
    SegmentResult result;
    prepare(segment, std::move(buffer), result);
    if (!parameters_) {
        result.error = EngineError(ErrorCode::kOutOfMemory, "the codec parameters");
        return result;
    }
    result.decoder = InputMedia::openDecoder(parameters_.get(), timeBase_, &result.error);
    if (!result.decoder) return result;
    if (convert_)
        result.converter =
            std::make_unique<SegmentConverter>(layout_.get(), sampleRate_, inputRate_);
    result.ok = feed(result.decoder.get(), segment, 0, true, control, result);
    // Moved only now because feed reads it, and also after a failed feed: continueFrom needs the
    // packets of a diverged segment.
    result.segment = std::move(segment);
    return result;
}

SegmentResult SegmentDecoder::continueFrom(SegmentResult previous, Segment segment,
                                           const RunControl& control,
                                           std::vector<uint8_t> buffer) const {
    SegmentResult result;
    prepare(segment, std::move(buffer), result);
    // Takes the decoder out of previous, which therefore cannot be continued from a second time.
    result.decoder = std::move(previous.decoder);
    result.converter = std::move(previous.converter);
    if (!result.decoder || (convert_ && !result.converter)) {
        result.error = EngineError(ErrorCode::kDecode, "no decoder to continue with");
        return result;
    }
    // The previous decoder's tail is this segment's first own packets, decoded right.
    if (previous.tailPackets > segment.ownEnd - segment.ownBegin) {
        // It reaches past them: the own samples could not be told from the later ones.
        result.diverged = true;
        return result;
    }
    if (convert_) {
        result.converter->continueInto(result.pcm);
    } else {
        // These are the segment's first own frames, so they go in before feed adds the later ones.
        for (const FramePtr& frame : previous.tailFrames) {
            if (!keep(frame.get(), true, result)) return result;
        }
    }
    // With ownBegin 20 and 10 tail packets, feeding starts at 30: the decoder already has 20 to 29
    // behind it, and sending them again would double their samples.
    result.ok = feed(result.decoder.get(), segment, segment.ownBegin + previous.tailPackets, false,
                     control, result);
    result.segment = std::move(segment);
    return result;
}

JoinSamples SegmentDecoder::decodeHeadAgain(const Segment& segment) const {
    JoinSamples none;
    if (!parameters_) return none;
    CodecContextPtr decoder = InputMedia::openDecoder(parameters_.get(), timeBase_, nullptr);
    FramePtr frame = makeFrame();
    PacketPtr packet = makePacket();
    if (!decoder || !frame || !packet) return none;
    const size_t headBegin = segment.ownBegin - std::min(segment.leadPackets, segment.ownBegin);
    const size_t headEnd = std::min(segment.ownEnd, segment.ownBegin + segment.checkPackets);
    // The head's packets first, then the pre-roll and the head once more: the pre-roll brings
    // everything but the noise generator back to where this segment's decoder was.
    std::vector<size_t> order;
    // With ownBegin 20 and headEnd 24 the order is 20 to 23, then 0 to 23, and again is 4.
    for (size_t i = segment.ownBegin; i < headEnd; ++i) order.push_back(i);
    const size_t again = order.size();
    for (size_t i = 0; i < headEnd; ++i) order.push_back(i);
    JoinSamples head;
    for (size_t n = 0; n < order.size(); ++n) {
        const size_t i = order[n];
        if (!segment.packets[i].fill(packet.get(), segment.data)) return none;
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent == AVERROR(ENOMEM)) return none;
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            // Frames of the first pass are dropped, as it only moves the noise generator. Those
            // kept cover the same packets as the head from feed, so the two can be compared sample
            // by sample.
            if (n >= again && i >= headBegin) appendRawSamples(frame.get(), head);
            av_frame_unref(frame.get());
        }
    }
    return head;
}

}  // namespace qoravtool
