#include "formats/mp4/AacPreRollPlan.h"

#include "formats/PacketInput.h"
#include "formats/mp4/IndexedPacketReader.h"

namespace qoravtool {

AacPreRollPlan::AacPreRollPlan() = default;

AacPreRollPlan::~AacPreRollPlan() = default;

bool AacPreRollPlan::prepare(PacketInput& input) {
    input_ = &input;
    return PreRollPlan::prepare(input);
}

bool AacPreRollPlan::configure(AVStream* out, AVDictionary** options) {
    // The edit list counts in the movie's time scale, which then counts samples.
    return !exact_ ||
           av_dict_set_int(options, "movie_timescale", out->codecpar->sample_rate, 0) >= 0;
}

bool AacPreRollPlan::begin(const CopyOutput&) {
    if (exact_) indexed_ = IndexedPacketReader::create(input_->media(), input_->path());
    return true;
}

int AacPreRollPlan::read(AVFormatContext* input, AVPacket* packet) {
    if (indexedFollows_) return indexed_->next(packet);
    const int status = av_read_frame(input, packet);
    // The demuxer gives the first packets, which may carry side data of the stream's start;
    // a stream whose packets do not match their entries soon is left to the demuxer.
    constexpr int kDemuxedPackets = 4;
    constexpr int kFollowTries = 64;
    if (status >= 0 && indexed_ && packet->stream_index == input_->media().audioIndex() &&
        ++audioPacketsRead_ >= kDemuxedPackets &&
        audioPacketsRead_ < kDemuxedPackets + kFollowTries)
        indexedFollows_ = indexed_->follow(packet);
    return status;
}

}  // namespace qoravtool
