// The audio pages of an exact Opus or Vorbis cut, built by an OggPageWriter after the muxer's
// header pages rather than by the muxer; and, for a cut that ends well before the source's
// end, the packets after the first pages read by an OggPacketReader rather than the demuxer.
// Either may refuse a packet that it cannot place or give as the muxer or the demuxer would;
// the cut then starts again through those.
#pragma once

#include <memory>

#include "formats/CopyPlan.h"

namespace qoravtool {

class OggPacketReader;
class OggPageWriter;
class PacketInput;
class RunControl;

class OggPages {
public:
    OggPages();
    ~OggPages();
    OggPages(const OggPages&) = delete;
    OggPages& operator=(const OggPages&) = delete;

    // Once the muxer has written the header pages; range: the cut's.
    bool begin(const CopyOutput& output, PacketInput& input, const CopyRange& range);
    int read(AVFormatContext* input, AVPacket* packet);
    CopyPlan::Write write(AVPacket* packet);
    // Writes the page that holds the packets so far.
    bool flush();
    void end();
    // The muxer and the demuxer take over, for good.
    void drop();

private:
    CopyOutput output_;
    RunControl* control_ = nullptr;
    int audioIndex_ = -1;
    bool dropped_ = false;
    std::unique_ptr<OggPageWriter> pages_;
    std::unique_ptr<OggPacketReader> reader_;
    bool readerFollows_ = false;
};

// A plan whose packets go through OggPages once begin() started them: its reader and writer
// are the pages'.
template <typename Plan>
class OggPagesPlan : public Plan {
public:
    int read(AVFormatContext* input, AVPacket* packet) override {
        return pages_.read(input, packet);
    }
    CopyPlan::Write write(AVPacket* packet) override { return pages_.write(packet); }
    void end() override { pages_.end(); }

protected:
    bool prepare(PacketInput& input) override {
        input_ = &input;
        return Plan::prepare(input);
    }
    void useMuxer() override { pages_.drop(); }
    // Called from begin() once the plan's cut is exact.
    bool startPages(const CopyOutput& output) {
        return pages_.begin(output, *input_, this->range_);
    }

    PacketInput* input_ = nullptr;
    OggPages pages_;
};

}  // namespace qoravtool
