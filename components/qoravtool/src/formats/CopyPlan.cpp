#include "formats/CopyPlan.h"

#include <algorithm>

#include "formats/PacketInput.h"

namespace qoravtool {

bool CopyPlan::plan(PacketInput& input, const CopyRange& range) {
    range_ = range;
    copyFrom_ = range.startPts;
    if (!prepare(input)) return false;
    plannedOffset_ = offset_;
    return true;
}

bool CopyPlan::prepare(PacketInput&) { return true; }

bool CopyPlan::configure(AVStream*, AVDictionary**) { return true; }

bool CopyPlan::begin(const CopyOutput&) { return true; }

DirectCutResult CopyPlan::copyDirect(const DirectCutOutput&) {
    return DirectCutResult::kUnsuitable;
}

std::unique_ptr<CopyPlan> CopyPlan::fallback(bool* rebuild) {
    *rebuild = false;
    return nullptr;
}

const char* CopyPlan::directName() const { return ""; }

int CopyPlan::read(AVFormatContext* input, AVPacket* packet) {
    return av_read_frame(input, packet);
}

CopyPlan::Take CopyPlan::cutToRange(AVPacket* packet, int64_t time, bool exactEnd) const {
    const int64_t duration = std::max<int64_t>(packet->duration, 0);
    if (time + duration <= copyFrom_ && !(duration == 0 && time == copyFrom_)) return Take::kSkip;
    if (exactEnd && time + duration >= range_.endSample) {
        // The final granule or the edit list drops the samples of the last packet after the
        // range.
        packet->duration = range_.endSample - time;
        return Take::kLast;
    }
    return Take::kCopy;
}

bool CopyPlan::retime(AVPacket* packet, int64_t streamStart) {
    bool silent = false;
    if (offset_ == AV_NOPTS_VALUE) {
        const int64_t first = PacketInput::packetTime(packet);
        const bool priming = first != AV_NOPTS_VALUE && first < streamStart;
        // Priming packets before the stream's start keep their negative times when the cut
        // starts at the beginning; otherwise the output starts at 0.
        offset_ = (range_.startUs <= 0 && priming) ? streamStart : first;
        if (offset_ == AV_NOPTS_VALUE) offset_ = 0;
        // A Vorbis decoder gives no samples for the first packet it sees; it only fills the
        // overlap. A cut that starts inside the stream states that packet as lasting 0, and the
        // granule positions then count exactly the samples a decoder gives.
        if (silentFirst_ && !priming && packet->duration > 0) {
            silent = true;
            offset_ += packet->duration;
        }
    }
    if (silent) {
        packet->pts = packet->dts = 0;
        packet->duration = 0;
        return false;
    }
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset_;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offset_;
    return true;
}

CopyPlan::Write CopyPlan::write(AVPacket*) { return Write::kMuxer; }

bool CopyPlan::written(int64_t) { return true; }

void CopyPlan::end() {}

bool CopyPlan::finish(int) { return true; }

void CopyPlan::restart() {
    offset_ = plannedOffset_;
    useMuxer();
}

void CopyPlan::useMuxer() {}

}  // namespace qoravtool
