#include "formats/mp3/Mp3CutPlan.h"

#include "formats/mp3/Mp3InfoTag.h"

namespace qoravtool {

std::optional<Mp3CutPlan> Mp3CutPlan::make(const std::vector<Frame>& frames, int samplesPerFrame,
                                           int preRollFrames, int phase, int64_t skip, int64_t from,
                                           int64_t to) {
    const int64_t spf = samplesPerFrame;
    if (spf <= 0 || preRollFrames < 0 || phase < 1 || skip < 0 || from < 0 || to <= from)
        return std::nullopt;
    // In the decoder's output, counted from the first frame's first sample.
    const int64_t begin = from + skip;
    const int64_t finish = to + skip;
    const int64_t count = static_cast<int64_t>(frames.size());
    const int64_t needed = (finish + spf - 1) / spf;  // one past the frame of the last sample
    if (needed > count) return std::nullopt;
    // A demuxer takes a file's first audio frame for one only with another after it (FFmpeg's
    // does): a range in the stream's first frame takes the second along.
    const int64_t last = std::max(needed, std::min<int64_t>(count, 2));
    const int64_t holding = begin / spf;  // the frame of the first sample
    const int64_t decoderDelay = Mp3InfoTag::kDecoderDelay;
    const bool inside = insideOneFrame(samplesPerFrame, skip, from, to);

    Mp3CutPlan plan;
    plan.end = static_cast<size_t>(last);
    // The pre-roll starts with the frames the first one's filter banks depend on; the stream's
    // first frame depends on nothing.
    const int64_t preRoll = std::max<int64_t>(0, holding - preRollFrames);
    const int reservoir = holding == 0 ? 0 : frames[static_cast<size_t>(preRoll)].mainDataBegin;
    // Then the frames whose payload holds that frame's reservoir.
    int64_t reservoirFrame = preRoll;
    int64_t found = 0;
    while (found < reservoir && reservoirFrame > 0) {
        --reservoirFrame;
        found += frames[static_cast<size_t>(reservoirFrame)].payloadBytes;
    }
    // Without a carrier the frames before the range reach back to the reservoir's first; with
    // one it stands in for them. Silent frames then make up for a start too close to the
    // stream's for the decoder's own delay, and for a count of frames before the first one out
    // of phase with the source's.
    for (const bool carrier : {false, true}) {
        if (!carrier && found < reservoir) continue;
        plan.carrier = carrier;
        plan.first = static_cast<size_t>(carrier ? preRoll : reservoirFrame);
        plan.carrierBytes = carrier ? reservoir : 0;
        plan.silentFrames = 0;
        int64_t lead = begin - static_cast<int64_t>(plan.first) * spf + (carrier ? spf : 0);
        const int64_t before = holding - static_cast<int64_t>(plan.first) + (carrier ? 1 : 0);
        while (lead < decoderDelay || (before + plan.silentFrames - holding) % phase != 0) {
            ++plan.silentFrames;
            lead += spf;
        }
        // The delay must end in the output's first frame when the padding starts there too.
        if (inside && lead >= spf) continue;
        plan.delay = static_cast<int>(lead - decoderDelay);
        const int64_t copied =
            last - static_cast<int64_t>(plan.first) + (carrier ? 1 : 0) + plan.silentFrames;
        plan.padding = static_cast<int>(copied * spf - plan.delay - (to - from));
        if (plan.delay <= Mp3InfoTag::kMaxDelay && plan.padding >= 0 &&
            plan.padding <= Mp3InfoTag::kMaxDelay)
            return plan;
    }
    return std::nullopt;
}

bool Mp3CutPlan::insideOneFrame(int samplesPerFrame, int64_t skip, int64_t from, int64_t to) {
    const int64_t spf = samplesPerFrame;
    if (spf <= 0 || to <= from) return false;
    const int64_t begin = from + skip;
    const int64_t finish = to + skip;
    return begin / spf == (finish - 1) / spf && begin % spf != 0 && finish % spf != 0;
}

}  // namespace qoravtool
