#include "formats/ogg/VorbisPreRollPlan.h"

namespace qoravtool {

bool VorbisPreRollPlan::written(int64_t packets) {
    // The first page's granule, which says how many of its samples to drop, is the one of the
    // packet holding the start.
    return !exact_ || range_.startMs <= 0 || packets != 2 || pages_.flush();
}

}  // namespace qoravtool
