// The times of an Ogg Vorbis stream's packets from the stream itself. A packet decodes to the
// samples from the middle of the block before it to the middle of its own, so it lasts a
// quarter of each of the two block sizes; the block size is that of the packet's mode (the
// identification header states the two sizes, the setup header which mode has which).
//
// FFmpeg 5.1's Ogg demuxer times a short block after a long one at the start of a page as if
// the block before were short: 448 samples late, lasting 128 instead of 576; its end, which
// the page granules give, is right. Such a packet is given its true start and length here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "formats/PacketInput.h"

namespace qoravtool {

class VorbisPacketTimer : public PacketTimer {
public:
    // Null when par holds no Vorbis headers that can be read.
    static std::unique_ptr<VorbisPacketTimer> create(const AVCodecParameters* par);

    // Takes the stream's packets in their order: sets the start and the duration of each to
    // the true ones where the demuxer's disagree with its block sizes and its end.
    void time(AVPacket* packet) override;
    void reset() override;

private:
    VorbisPacketTimer() = default;
    // The samples an audio packet lasts after the block before, whose size prevBlock is (0:
    // not known); -1 when that is not known, or data is no audio packet of the stream.
    // *block receives the packet's block size (0 for no audio packet).
    int64_t durationOf(const uint8_t* data, int size, int prevBlock, int* block) const;
    bool readHeaders(const uint8_t* ident, int identSize, const uint8_t* setup, int setupSize);

    std::array<int, 2> blockSizes_{};
    std::array<bool, 64> longMode_{};
    int modes_ = 0;
    int modeBits_ = 0;
    int prevBlock_ = 0;
    int64_t prevEnd_ = AV_NOPTS_VALUE;
};

}  // namespace qoravtool
