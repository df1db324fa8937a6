// The plain copy: the packets from the one that holds the range's start up to the one that
// holds its end, unchanged.
#pragma once

#include "formats/CopyPlan.h"

namespace qoravtool {

class PlainCopyPlan : public CopyPlan {
public:
    Take take(AVPacket* packet, int64_t time) override { return cutToRange(packet, time, false); }
};

}  // namespace qoravtool
