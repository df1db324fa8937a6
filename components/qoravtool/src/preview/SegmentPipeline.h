// Decoding a source in segments on several threads: a reader cuts the audio packets into
// segments (each with pre-roll and check packets, see SegmentDecoder), decoding threads decode
// them on threads of the engine's pool, and the caller's thread writes their samples in order.
// The first samples of each segment must join the samples the previous segment's decoder gave
// for the same packets (SegmentJoin); a segment that does not is decoded on by the previous
// segment's decoder, which is right, so no join makes the run start over. Only a first segment
// that cannot be converted in place (its rate changes) makes the run report kDiverged, and the
// caller decodes sequentially.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace qoravtool {

class InputMedia;
class PcmSink;
class RunControl;
class SampleConverter;

class SegmentPipeline {
public:
    enum class Outcome { kDone, kFailed, kDiverged };

    // How a source is cut into segments.
    struct Plan {
        double segmentSeconds = 0;  // the own packets' length of each segment
        size_t prerollPackets = 32;
        size_t checkPackets = 8;
    };
    // Segments are long enough that pre-roll and checks cost little, and short enough that every
    // core gets several. packetSeconds: the first packet's length (0 when unknown).
    // prerollSeconds: how far back each segment's decoder starts (see prerollSeconds()).
    static Plan plan(double sourceSeconds, int threads, double packetSeconds,
                     double prerollSeconds = 0.5);
    // How much pre-roll the codec needs to reach a decoder's state from the beginning.
    static double prerollSeconds(const AVCodecParameters* parameters);
    // True when the codec's output depends only on a bounded stretch of earlier packets, and the
    // source is long enough for segments to pay.
    static bool suits(const AVCodecParameters* parameters, int64_t durationUs, int threads);

    // input: opened, nothing read yet. control must outlive the object.
    SegmentPipeline(InputMedia& input, PcmSink& sink, RunControl& control, int threads);
    SegmentPipeline(const SegmentPipeline&) = delete;
    SegmentPipeline& operator=(const SegmentPipeline&) = delete;

    // Decodes the whole input into sink, converted to layout and sampleRate. kFailed has its
    // reason recorded in control; after kDiverged sink holds part of the output.
    Outcome run(const AVChannelLayout& layout, int sampleRate);

    // How many segments did not join the one before and were decoded on from it.
    int64_t continuedSegments() const { return continued_; }

private:
    InputMedia& input_;
    PcmSink& sink_;
    RunControl& control_;
    int threads_;
    int64_t continued_ = 0;
};

}  // namespace qoravtool
