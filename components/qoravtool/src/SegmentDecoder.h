// Decodes one segment of a source's packets with a decoder of its own, for decoding a source
// in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "EngineError.h"
#include "FfmpegPtr.h"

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
    bool last = false;        // the source's last packets; the decoder is drained after them
};

struct SegmentResult {
    bool ok = false;
    EngineError error;             // why, when not ok and not diverged
    bool diverged = false;         // converting here would have needed state from other segments
    std::vector<uint8_t> pcm;      // converted samples of the own packets, when converting here
    std::vector<FramePtr> frames;  // decoded frames of the own packets, otherwise
    std::vector<uint8_t> head;     // raw decoded samples of the first own packets
    std::vector<uint8_t> tail;     // raw decoded samples of the packets after the own ones
};

class SegmentDecoder {
public:
    // parameters and layout are copied. convert: give converted samples (only valid when no
    // resampling is involved, as that conversion keeps no state), else decoded frames.
    SegmentDecoder(const AVCodecParameters* parameters, AVRational timeBase,
                   const AVChannelLayout& layout, int sampleRate, bool convert);
    SegmentDecoder(const SegmentDecoder&) = delete;
    SegmentDecoder& operator=(const SegmentDecoder&) = delete;

    // Decodes with a new decoder; may be called from several threads at once. buffer: storage
    // to reuse for the converted samples (its contents are discarded).
    SegmentResult decode(const Segment& segment, const RunControl& control,
                         std::vector<uint8_t> buffer = {}) const;

private:
    CodecParametersPtr parameters_;  // null when they could not be copied
    AVRational timeBase_;
    ChannelLayout layout_;
    int sampleRate_;
    bool convert_;
};

// Appends a frame's raw samples, plane after plane.
void appendRawSamples(const AVFrame* frame, std::vector<uint8_t>& out);

}  // namespace qoravtool
