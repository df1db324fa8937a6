// The exact cut of an AAC-LC stream in an MP4 file: one frame of pre-roll, and an edit list
// that starts at the range's first sample and lasts the range, in a movie time scale of the
// sample rate. After the first few packets, the rest are read through the demuxer's index.
#pragma once

#include <memory>

#include "formats/PreRollPlan.h"

namespace qoravtool {

class IndexedPacketReader;

class AacPreRollPlan : public PreRollPlan {
public:
    AacPreRollPlan();
    ~AacPreRollPlan() override;

    bool configure(AVStream* out, AVDictionary** options) override;
    bool begin(const CopyOutput& output) override;
    int read(AVFormatContext* input, AVPacket* packet) override;

protected:
    bool prepare(PacketInput& input) override;

private:
    PacketInput* input_ = nullptr;
    std::unique_ptr<IndexedPacketReader> indexed_;
    bool indexedFollows_ = false;
    int audioPacketsRead_ = 0;
};

}  // namespace qoravtool
