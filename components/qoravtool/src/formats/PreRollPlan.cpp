#include "formats/PreRollPlan.h"

#include "core/RunControl.h"
#include "formats/PacketInput.h"

namespace qoravtool {

bool PreRollPlan::prepare(PacketInput& input) {
    // A Vorbis packet's or an AAC frame's time is that of the samples a decoder gives for it
    // once it has decoded the packet before, which is the pre-roll: decoded first, it only
    // fills the overlap. Ogg's first granule, or the edit list that the pre-roll's negative
    // time makes the MP4 muxer write, then drops the samples before the range.
    int64_t holding = input.media().startPts();
    if (range_.startUs > 0) {
        // Without a packet there the cut keeps the plain copy.
        if (!input.firstPacketAfter(range_.startSample, &holding))
            return !input.control().stopRequested() ||
                   input.control().fail(ErrorCode::kStopped, "");
        if (holding > range_.startSample) return true;
        copyFrom_ = holding - 1;
        offset_ = range_.startSample;
    } else {
        // From the first packet on, also those before the stream's start (the priming).
        copyFrom_ = INT64_MIN;
        offset_ = input.media().startPts();
    }
    exact_ = true;
    return true;
}

}  // namespace qoravtool
