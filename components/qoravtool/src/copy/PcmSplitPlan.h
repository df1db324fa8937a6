// The cut of PCM in which every sample has the same size: the packets at the range's ends are
// split at its first and last sample.
#pragma once

#include "formats/CopyPlan.h"

namespace qoravtool {

class PcmSplitPlan : public CopyPlan {
public:
    // audio: the source's stream, which must outlive the object.
    explicit PcmSplitPlan(const AVStream* audio) : audio_(audio) {}

    // Whether the stream's packets can be split at any sample.
    static bool splittable(const AVCodecParameters* par);

    Take take(AVPacket* packet, int64_t time) override;

private:
    const AVStream* audio_;
};

}  // namespace qoravtool
