// The cut of a FLAC stream into a FLAC file through the packet loop: the frames inside the
// range are kept, renumbered, the two at its ends cut to it (FlacCut), and STREAMINFO states
// what was written.
#pragma once

#include <memory>

#include "formats/CopyPlan.h"

namespace qoravtool {

class FlacCut;
class RunControl;

class FlacFramesPlan : public CopyPlan {
public:
    // audio: the source's stream; threads: how many may decode. Both must outlive the object.
    FlacFramesPlan(const AVStream* audio, int threads, RunControl& control);
    ~FlacFramesPlan() override;

    Take take(AVPacket* packet, int64_t time) override;
    bool finish(int fd) override;

protected:
    bool prepare(PacketInput& input) override;

private:
    const AVStream* audio_;
    int threads_;
    RunControl& control_;
    std::unique_ptr<FlacCut> cut_;
};

}  // namespace qoravtool
