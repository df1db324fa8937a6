// The input of a cut by stream copy as the copier and its plans read it: positioned before a
// time of the range, and searched for the packet that holds one.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/InputMedia.h"

namespace qoravtool {

class RunControl;

// Corrects the times of a stream's packets as they are read in their order.
class PacketTimer {
public:
    virtual ~PacketTimer() = default;
    virtual void time(AVPacket* packet) = 0;
    // The next packet does not follow the last one (after a seek).
    virtual void reset() = 0;
};

class PacketInput {
public:
    // Everything must outlive the object. startUs: the range's start; durationUs: the
    // source's, as its analysis found it.
    PacketInput(InputMedia& media, const std::string& path, int64_t durationUs, int64_t startUs,
                RunControl& control)
        : media_(media),
          path_(path),
          durationUs_(durationUs),
          startUs_(startUs),
          control_(control) {}

    InputMedia& media() const { return media_; }
    const std::string& path() const { return path_; }
    int64_t durationUs() const { return durationUs_; }
    RunControl& control() const { return control_; }
    // Times the audio packets that firstPacketAfter() reads; null: the demuxer's times. It is
    // reset at every seek.
    void setTimer(PacketTimer* timer) { timer_ = timer; }

    // Positions the input so that the packet holding target, in the audio stream's time base,
    // is among the next ones read (nothing for a range that starts at the beginning).
    bool seekToStart(int64_t target);
    // The start of the first packet that ends after from, read after seeking to it; false when
    // no such packet is read (or the run failed: the reason is then recorded).
    bool firstPacketAfter(int64_t from, int64_t* time);
    // Back to the first packet.
    bool rewind();

    static int64_t packetTime(const AVPacket* packet) {
        return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    }

private:
    InputMedia& media_;
    const std::string& path_;
    int64_t durationUs_;
    int64_t startUs_;
    RunControl& control_;
    PacketTimer* timer_ = nullptr;
};

}  // namespace qoravtool
