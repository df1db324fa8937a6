// What a cut by stream copy does beyond the plain copy of the packets in its range, for one
// format: chosen once per cut. The copier keeps the remux order (open, map the streams, write
// the header, the packet loop, the trailer); at each step it asks the plan: where the copy
// starts, how the output's stream and the muxer are set, how each packet is adjusted, and, for
// a plan that has its own, who reads and writes the packets instead of the demuxer and muxer.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/DirectCutOutput.h"

namespace qoravtool {

class FileAvio;
class PacketInput;

// The range of a cut, in the audio stream's time base and in its samples, which count from
// the stream's time 0; the ends are INT64_MAX for a range that runs to the end.
struct CopyRange {
    int64_t startUs = 0;
    int64_t endUs = -1;  // -1: to the end
    int64_t startPts = 0;
    int64_t endPts = INT64_MAX;
    int64_t startSample = 0;
    int64_t endSample = INT64_MAX;
    int64_t firstSample = 0;  // the stream's start
};

// The output as the plans see it once its header is written.
struct CopyOutput {
    AVFormatContext* format = nullptr;
    FileAvio* avio = nullptr;
    int fd = -1;
    int audio = -1;  // the audio stream's index
};

class CopyPlan {
public:
    // What becomes of a packet of the audio stream.
    enum class Take {
        kSkip,    // left out; the loop goes on
        kCopy,    // written; the loop goes on
        kLast,    // written, and the range is complete
        kEnd,     // left out, and the range is complete
        kFailed,  // the reason is recorded
    };
    // How a packet was written.
    enum class Write {
        kMuxer,    // not by the plan: the muxer writes it
        kDone,     // by the plan
        kRefused,  // the plan's writer cannot place it as the muxer would
        kFailed,   // the reason is recorded
    };

    // What read() gives for a packet that the plan's reader cannot give as the demuxer would.
    static constexpr int kReadRefused = -0x52454655;

    virtual ~CopyPlan() = default;

    // Before the output exists: plans the cut of range, reading the input where it must.
    // False only when the cut failed (the reason is recorded); a plan that cannot cut exactly
    // keeps the plain copy.
    bool plan(PacketInput& input, const CopyRange& range);
    // The output's audio stream, and the muxer's options, before the header is written; false
    // when an option cannot be set.
    virtual bool configure(AVStream* out, AVDictionary** options);
    // Once the header is written.
    virtual bool begin(const CopyOutput& output);
    // The whole range copied by the plan itself, around the demuxer; kUnsuitable leaves it to
    // the packet loop (with fallback() when it gives a plan).
    virtual DirectCutResult copyDirect(const DirectCutOutput& output);
    // The plan for the packet loop after copyDirect() found the source unsuitable; *rebuild
    // says whether the output must be made again first. Null: this plan.
    virtual std::unique_ptr<CopyPlan> fallback(bool* rebuild);
    // What the engine's options are told once copyDirect() made the cut.
    virtual const char* directName() const;

    // The next packet: the demuxer's, unless the plan's reader follows it.
    virtual int read(AVFormatContext* input, AVPacket* packet);
    // Adjusts a packet of the audio stream whose time lies before the range's end.
    virtual Take take(AVPacket* packet, int64_t time) = 0;
    // Moves the packet's times to the output's, from the first packet on; false when the
    // packet gives a decoder no samples.
    virtual bool retime(AVPacket* packet, int64_t streamStart);
    // Writes a packet, in the output's time base; kMuxer leaves it to the muxer.
    virtual Write write(AVPacket* packet);
    // After each packet written; packets: how many so far.
    virtual bool written(int64_t packets);
    // Before the trailer is written, and once it is.
    virtual void end();
    virtual bool finish(int fd);
    // The copy starts again, through the demuxer and the muxer: the plan's own reader and
    // writer are dropped, its times are as planned.
    void restart();

    // Packets ending at or before this are skipped (copyFrom itself is kept for a packet that
    // lasts 0).
    int64_t copyFrom() const { return copyFrom_; }
    // A Vorbis stream: a decoder gives no samples for the first packet it sees.
    void silenceFirstPacket() { silentFirst_ = true; }

protected:
    virtual bool prepare(PacketInput& input);
    virtual void useMuxer();
    // Skips what ends before copyFrom(); with exactEnd, the last packet's duration ends it at
    // the range's last sample (the container then drops the samples after it).
    Take cutToRange(AVPacket* packet, int64_t time, bool exactEnd) const;

    CopyRange range_;
    int64_t copyFrom_ = 0;
    // Subtracted from every time; unset: the first packet's time.
    int64_t offset_ = AV_NOPTS_VALUE;
    bool silentFirst_ = false;

private:
    int64_t plannedOffset_ = AV_NOPTS_VALUE;
};

}  // namespace qoravtool
