// The exact cut of an Ogg Vorbis stream: one packet of pre-roll, and a first page whose
// granule drops the samples before the range; the last page's granule ends it at its last.
#pragma once

#include "formats/PreRollPlan.h"
#include "formats/ogg/OggPages.h"

namespace qoravtool {

class VorbisPreRollPlan : public OggPagesPlan<PreRollPlan> {
public:
    bool begin(const CopyOutput& output) override { return !exact_ || startPages(output); }
    bool written(int64_t packets) override;
};

}  // namespace qoravtool
