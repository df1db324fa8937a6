#include "formats/ogg/OpusPreSkipPlan.h"

#include <algorithm>
#include <cstring>

#include "core/RunControl.h"
#include "formats/PacketInput.h"

namespace qoravtool {
namespace {

// Opus decoders converge on the encoder's state within 80 ms; after about one second the CELT
// decode equals the source's to the bit.
constexpr int64_t kPreRollSamples = 48000;
// The offset of the 16-bit little-endian pre-skip in OpusHead, and the header's least size.
constexpr int kPreSkipOffset = 10;
constexpr int kOpusHeadSize = 19;

}  // namespace

int OpusPreSkipPlan::preSkipOf(const AVCodecParameters* par) {
    if (par->extradata_size < kOpusHeadSize || std::memcmp(par->extradata, "OpusHead", 8) != 0)
        return -1;
    return par->extradata[kPreSkipOffset] | (par->extradata[kPreSkipOffset + 1] << 8);
}

bool OpusPreSkipPlan::prepare(PacketInput& input) {
    input_ = &input;
    // An Ogg Opus packet's time is its first sample less the source's pre-skip, so times count
    // the samples a decoder plays. The copy starts a second before the range, and the pre-skip
    // drops everything before the range's first sample.
    const int sourcePreSkip = preSkipOf(input.media().audio()->codecpar);
    if (sourcePreSkip < 0) return true;
    const int64_t from = std::max(input.media().startPts(), range_.startSample - kPreRollSamples);
    int64_t first = input.media().startPts() - sourcePreSkip;
    if (range_.startUs > 0) {
        // Without a packet there the cut keeps the plain copy.
        if (!input.firstPacketAfter(from, &first))
            return !input.control().stopRequested() ||
                   input.control().fail(ErrorCode::kStopped, "");
    }
    const int64_t preSkip = range_.startSample - first;
    if (preSkip < 0 || preSkip > 0xFFFF) return true;
    preSkip_ = static_cast<int>(preSkip);
    copyFrom_ = from;
    // Times in the output count from the range's first sample, so the pre-roll's are negative.
    offset_ = range_.startSample;
    return true;
}

bool OpusPreSkipPlan::configure(AVStream* out, AVDictionary**) {
    if (preSkip_ >= 0 && preSkipOf(out->codecpar) >= 0) {
        out->codecpar->extradata[kPreSkipOffset] = static_cast<uint8_t>(preSkip_ & 0xFF);
        out->codecpar->extradata[kPreSkipOffset + 1] = static_cast<uint8_t>(preSkip_ >> 8);
        out->codecpar->initial_padding = preSkip_;
    }
    return true;
}

}  // namespace qoravtool
