// The audio packets of a FLAC file, one frame each, found by FlacFrameIndex's scan on several
// threads instead of FFmpeg's demuxer and parser, which split the frames on one thread. The
// packets are those the demuxer gives (the frame's bytes, its first sample as time, its
// samples as duration). Where the frames stop following each other (damaged data), the
// demuxer takes over from the next sample on.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "formats/flac/FlacFile.h"
#include "formats/flac/FlacFrameIndex.h"

struct AVPacket;

namespace qoravtool {

class InputMedia;
class ThreadPool;

class FlacPacketSource {
public:
    // Null when input is not a FLAC file that can be read so. input has not been read from;
    // it must outlive the object.
    static std::unique_ptr<FlacPacketSource> open(InputMedia& input, ThreadPool& pool);
    FlacPacketSource(const FlacPacketSource&) = delete;
    FlacPacketSource& operator=(const FlacPacketSource&) = delete;

    // Fills the empty packet with the next frame: 0, AVERROR_EOF after the last, or another
    // negative error code. The packet refers to this object's bytes until the next call.
    int next(AVPacket* packet);

private:
    FlacPacketSource(InputMedia& input, std::unique_ptr<FlacFile> file, ThreadPool& pool);
    // From the frame starting at sample on, the demuxer gives the packets.
    int startDemuxing(int64_t sample);
    int demux(AVPacket* packet);

    InputMedia& input_;
    std::unique_ptr<FlacFile> file_;
    FlacFrameIndex index_;
    std::vector<FlacFrame> frames_;
    size_t at_ = 0;
    std::vector<uint8_t> bytes_;        // of frames_
    int64_t nextSample_ = 0;            // the first sample of the frame after the last one given
    std::optional<int64_t> demuxFrom_;  // the demuxer's packets before this sample are dropped
};

}  // namespace qoravtool
