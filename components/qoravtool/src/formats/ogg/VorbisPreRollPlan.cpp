#include "formats/ogg/VorbisPreRollPlan.h"

namespace qoravtool {

bool VorbisPreRollPlan::prepare(PacketInput& input) {
    timer_ = VorbisPacketTimer::create(input.media().audio()->codecpar);
    audioIndex_ = input.media().audioIndex();
    input.setTimer(timer_.get());
    return OggPagesPlan<PreRollPlan>::prepare(input);
}

int VorbisPreRollPlan::read(AVFormatContext* input, AVPacket* packet) {
    const int status = OggPagesPlan<PreRollPlan>::read(input, packet);
    if (status >= 0 && timer_ && packet->stream_index == audioIndex_) timer_->time(packet);
    return status;
}

bool VorbisPreRollPlan::written(int64_t packets) {
    // The first page's granule, which says how many of its samples to drop, is the one of the
    // packet holding the start.
    return !exact_ || range_.startUs <= 0 || packets != 2 || pages_.flush();
}

}  // namespace qoravtool
