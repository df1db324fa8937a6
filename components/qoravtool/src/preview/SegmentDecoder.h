// Decodes one segment of a source's packets with a decoder of its own, for decoding a source
// in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/EngineError.h"
#include "core/FfmpegPtr.h"
#include "preview/SegmentConverter.h"
#include "preview/SegmentJoin.h"

namespace qoravtool {

class RunControl;

// One packet of a segment, its bytes held in the segment's data.
struct SegmentPacket {
    size_t offset = 0;  // into Segment::data
    int size = 0;
    int64_t pts = AV_NOPTS_VALUE;
    int64_t dts = AV_NOPTS_VALUE;
    int64_t duration = 0;
    int flags = 0;
    std::vector<std::pair<AVPacketSideDataType, std::vector<uint8_t>>> sideData;

    // Takes packet's properties and side data; its bytes are appended to data.
    static SegmentPacket of(const AVPacket* packet, std::vector<uint8_t>& data);
    // Fills an empty packet that refers to data's bytes (the decoder copies them). False
    // when side data cannot be allocated.
    bool fill(AVPacket* packet, const std::vector<uint8_t>& data) const;
};

// A run of consecutive packets: pre-roll packets that only bring the fresh decoder into the
// state a decoder that started at the beginning would have, the segment's own packets, and a
// few packets after them whose decoded samples the next segment checks its own against.
struct Segment {
    int64_t index = 0;
    // The packets' bytes in one block: a packet apiece would cost the reader two allocations
    // per packet.
    std::vector<uint8_t> data;
    std::vector<SegmentPacket> packets;
    size_t ownBegin = 0;  // [ownBegin, ownEnd) are the segment's own packets
    size_t ownEnd = 0;
    size_t checkPackets = 0;  // how many packets the check covers, at each end
    // When resampling: the last pre-roll packets, which the check covers too (the resampler
    // starts in them), and the last own packets the next segment's check covers.
    size_t leadPackets = 0;
    size_t tailLead = 0;
    // Where the first own packet's samples start in one decoder's output, as the packets'
    // lengths tell (the check confirms it).
    int64_t firstSample = 0;
    bool last = false;  // the source's last packets; the decoder is drained after them
};

struct SegmentResult {
    bool ok = false;
    EngineError error;             // why, when not ok and not diverged
    bool diverged = false;         // converting here would have needed state from other segments
    bool inPhase = true;           // false when the lead was too short to start the resampler
    std::vector<uint8_t> pcm;      // converted samples of the own packets, when converting here
    std::vector<FramePtr> frames;  // decoded frames of the own packets, otherwise
    int64_t firstSample = 0;       // where the own samples start, when converting here
    int64_t ownSamples = 0;        // how many decoded samples the own packets gave
    JoinSamples head;              // decoded samples of the lead and the first own packets
    JoinSamples tail;              // decoded samples of the packets the next head covers
    // For a decoder that substitutes noise: the head decoded once more with the noise in
    // another state (decodeHeadAgain), when the decoding thread made it.
    JoinSamples noiseReference;
    // What a failed join at the next segment continues from: the decoder, which has decoded
    // the packets after the own ones, and their frames or, when converting here, the
    // converter that took them.
    CodecContextPtr decoder;
    std::vector<FramePtr> tailFrames;
    std::unique_ptr<SegmentConverter> converter;
    size_t tailPackets = 0;  // how many packets follow the own ones
    Segment segment;         // the packets decoded
};

class SegmentDecoder {
public:
    // parameters and layout are copied. convert: give converted samples (see
    // SegmentConverter for when they are one converter's), else decoded frames.
    SegmentDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                   const AVChannelLayout& layout, int sampleRate, bool convert);
    SegmentDecoder(const SegmentDecoder&) = delete;
    SegmentDecoder& operator=(const SegmentDecoder&) = delete;

    // Decodes with a new decoder; may be called from several threads at once. buffer: storage
    // to reuse for the converted samples (its contents are discarded).
    SegmentResult decode(Segment segment, const RunControl& control,
                         std::vector<uint8_t> buffer = {}) const;

    // Decodes segment with the decoder of previous, the segment before it, whose own decoder
    // is known to be right: its tail gives the first own packets' samples, and its decoder
    // goes on from there. The result is what one decoder would have given.
    SegmentResult continueFrom(SegmentResult previous, Segment segment, const RunControl& control,
                               std::vector<uint8_t> buffer = {}) const;

    // The segment's lead and first own packets decoded once more by a new decoder whose noise
    // generator was first brought into another state (by decoding those packets before the
    // pre-roll). Empty when decoding fails.
    JoinSamples decodeHeadAgain(const Segment& segment) const;

private:
    // Sends segment's packets from index from on (and drains after the last segment's), and
    // sorts what comes out into result.
    // starting: the converter begins at the first own packet.
    bool feed(AVCodecContext* decoder, const Segment& segment, size_t from, bool starting,
              const RunControl& control, SegmentResult& result) const;
    bool keep(const AVFrame* frame, bool own, SegmentResult& result) const;
    void prepare(const Segment& segment, std::vector<uint8_t> buffer, SegmentResult& result) const;

    CodecParametersPtr parameters_;  // null when they could not be copied
    AVRational timeBase_;
    ChannelLayout layout_;
    int sampleRate_;
    int inputRate_;
    bool convert_;
};

// Appends a frame's raw samples, plane after plane.
void appendRawSamples(const AVFrame* frame, JoinSamples& out);

}  // namespace qoravtool
