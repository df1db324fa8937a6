// The exact cut of an Ogg Opus stream: the copy starts a second before the range, as pre-roll
// for the decoder to converge on, and the output's pre-skip drops everything before the range's
// first sample; the last page's granule ends it at its last.
#pragma once

#include "formats/CopyPlan.h"
#include "formats/ogg/OggPages.h"

namespace qoravtool {

class OpusPreSkipPlan : public OggPagesPlan<CopyPlan> {
public:
    // The pre-skip OpusHead states, or -1 when par holds no OpusHead.
    static int preSkipOf(const AVCodecParameters* par);

    bool configure(AVStream* out, AVDictionary** options) override;
    bool begin(const CopyOutput& output) override { return preSkip_ < 0 || startPages(output); }
    Take take(AVPacket* packet, int64_t time) override {
        return cutToRange(packet, time, preSkip_ >= 0);
    }

protected:
    bool prepare(PacketInput& input) override;

private:
    // The pre-skip the output's OpusHead states; negative when the source's is kept.
    int preSkip_ = -1;
};

}  // namespace qoravtool
