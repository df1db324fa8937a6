/*
 * Stores packets in a segment's shared byte block and decodes one segment with a decoder opened
 * just for it. Frames from pre-roll packets are dropped, and those from the own packets become the
 * result. Raw samples from the first own packets and from the packets after the own ones are
 * collected as well, so that neighbouring segments can be compared. decode() works on local state
 * and only reads the members, which lets several threads share one object.
 */
#include "SegmentDecoder.h"

#include "InputMedia.h"
#include "RunControl.h"
#include "SampleConverter.h"

namespace qoravtool {

SegmentPacket SegmentPacket::of(const AVPacket* packet, std::vector<uint8_t>& data) {
    SegmentPacket copy;
    // An offset stays valid when data grows and moves its storage; a pointer would not.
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

// data must stay alive and unchanged while the packet is in use. The side data is allocated for
// the packet and goes with its unref, whereas the payload stays the segment's.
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

void appendRawSamples(const AVFrame* frame, std::vector<uint8_t>& out) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    // This is the size of one plane. 1152 stereo samples as planar float are two planes of 4608
    // bytes, and as interleaved 16-bit one plane of 4608 bytes.
    const size_t bytes = static_cast<size_t>(frame->nb_samples) * av_get_bytes_per_sample(format) *
                         (planar ? 1 : channels);
    for (int plane = 0; plane < (planar ? channels : 1); ++plane)
        out.insert(out.end(), frame->extended_data[plane], frame->extended_data[plane] + bytes);
}

SegmentDecoder::SegmentDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                               const AVChannelLayout& layout, int sampleRate, bool convert)
    : parameters_(makeCodecParameters()),
      timeBase_(timeBase),
      layout_(ChannelLayout::usable(layout)),
      sampleRate_(sampleRate),
      convert_(convert) {
    // A failed copy leaves parameters_ null, which decode() reports as out of memory, since a
    // constructor has no result to return.
    if (parameters_ && avcodec_parameters_copy(parameters_.get(), parameters) < 0)
        parameters_.reset();
}

SegmentResult SegmentDecoder::decode(const Segment& segment, const RunControl& control,
                                     std::vector<uint8_t> buffer) const {
    SegmentResult result;
    if (convert_) {
        // Room for the own packets' samples, so that the buffer grows at most once.
        int64_t duration = 0;
        for (size_t i = segment.ownBegin; i < segment.ownEnd; ++i)
            duration += std::max<int64_t>(segment.packets[i].duration, 0);
        const int64_t samples = av_rescale_q(duration, timeBase_, AVRational{1, sampleRate_});
        buffer.clear();
        // Ten seconds of stereo at 48000 Hz reserve (480000 + 8192) * 2 * 2 = 1952768 bytes.
        // Packets without a duration add nothing to the estimate.
        buffer.reserve(static_cast<size_t>(samples + 8192) * 2 * layout_->nb_channels);
        result.pcm = std::move(buffer);
    }
    // Moves the result out, so each use must return at once. Samples gathered before the failure
    // go along, with ok still false.
    const auto failed = [&result](ErrorCode code, const char* what, int averror = 0) {
        result.error = EngineError(code, what, averror);
        return std::move(result);
    };
    if (!parameters_) return failed(ErrorCode::kOutOfMemory, "the codec parameters");
    CodecContextPtr decoder = InputMedia::openDecoder(parameters_.get(), timeBase_, &result.error);
    if (!decoder) return result;
    FramePtr frame = makeFrame();
    PacketPtr packet = makePacket();
    if (!frame || !packet) return failed(ErrorCode::kOutOfMemory, "a frame or a packet");
    SampleConverter converter(layout_.get(), sampleRate_);
    // The head never reaches past the own packets: with own packets [8, 20) and 4 check packets it
    // ends at 12, with [8, 10) at 10.
    const size_t headEnd = std::min(segment.ownEnd, segment.ownBegin + segment.checkPackets);

    // The last segment also drains what the decoder holds back until the end.
    const size_t sends = segment.packets.size() + (segment.last ? 1 : 0);
    for (size_t i = 0; i < sends; ++i) {
        if (control.stopRequested()) return failed(ErrorCode::kStopped, "");
        const bool drain = i == segment.packets.size();
        if (!drain && !segment.packets[i].fill(packet.get(), segment.data))
            return failed(ErrorCode::kOutOfMemory, "a packet's side data");
        // A null packet puts the decoder into draining, after which it gives the frames it still
        // holds.
        const int sent = avcodec_send_packet(decoder.get(), drain ? nullptr : packet.get());
        // The packet only referred to the segment's bytes; unref frees its side data.
        av_packet_unref(packet.get());
        // Other errors are passed over, so a damaged packet costs its own samples and decoding
        // goes on with the next one.
        if (sent == AVERROR(ENOMEM))
            return failed(ErrorCode::kOutOfMemory, "avcodec_send_packet", sent);
        // Frames are credited to the packet sent just before them. With own packets [8, 20) and 4
        // check packets, 0 to 7 are pre-roll, 8 to 11 also feed the head, and 20 to 23 feed the
        // tail alone. Frames from draining belong to the own ones.
        const bool own = drain || (i >= segment.ownBegin && i < segment.ownEnd);
        const bool head = !drain && own && i < headEnd;
        const bool tail = !drain && i >= segment.ownEnd;
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(ENOMEM))
                return failed(ErrorCode::kOutOfMemory, "avcodec_receive_frame", got);
            // Leaves the loop when the decoder wants more input, has reached its end or reports an
            // error for this packet.
            if (got < 0) break;
            if (head) appendRawSamples(frame.get(), result.head);
            if (tail) appendRawSamples(frame.get(), result.tail);
            // A frame at another rate would need the resampler, whose state would have to come
            // from the segment before, so this segment cannot be converted alone.
            if (own && convert_ && frame->sample_rate != sampleRate_) {
                result.diverged = true;
                return result;
            }
            if (own && convert_ && !converter.convert(frame.get(), result.pcm))
                return failed(ErrorCode::kDecode, "converting the samples");
            if (own && !convert_) {
                // The clone refers to the same sample buffers, so they survive the unref below
                // without being copied.
                result.frames.emplace_back(av_frame_clone(frame.get()));
                if (!result.frames.back()) return failed(ErrorCode::kOutOfMemory, "a frame");
            }
            av_frame_unref(frame.get());
        }
    }
    if (convert_ && !converter.flush(result.pcm))
        return failed(ErrorCode::kDecode, "converting the last samples");
    result.ok = true;
    return result;
}

}  // namespace qoravtool
