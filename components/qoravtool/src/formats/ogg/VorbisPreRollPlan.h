// The exact cut of an Ogg Vorbis stream: one packet of pre-roll, and a first page whose
// granule drops the samples before the range; the last page's granule ends it at its last.
#pragma once

#include <memory>

#include "formats/PreRollPlan.h"
#include "formats/ogg/OggPages.h"
#include "formats/ogg/VorbisPacketTimer.h"

namespace qoravtool {

class VorbisPreRollPlan : public OggPagesPlan<PreRollPlan> {
public:
    bool begin(const CopyOutput& output) override { return !exact_ || startPages(output); }
    // The packets are timed from the stream's own block sizes, against the demuxer's.
    int read(AVFormatContext* input, AVPacket* packet) override;
    bool written(int64_t packets) override;

protected:
    bool prepare(PacketInput& input) override;

private:
    std::unique_ptr<VorbisPacketTimer> timer_;
    int audioIndex_ = -1;
};

}  // namespace qoravtool
