// The cut of a stream whose packet decodes only after the one before it (Vorbis, AAC-LC): that
// packet is copied as pre-roll, and the container's own means (Ogg's first granule, MP4's edit
// list) drop the samples before the range, so that a decoder starts exactly at its first
// sample and ends at its last.
#pragma once

#include "formats/CopyPlan.h"

namespace qoravtool {

class PreRollPlan : public CopyPlan {
public:
    Take take(AVPacket* packet, int64_t time) override { return cutToRange(packet, time, exact_); }

protected:
    bool prepare(PacketInput& input) override;

    // Whether the cut is exact; else it keeps the plain copy.
    bool exact_ = false;
};

}  // namespace qoravtool
