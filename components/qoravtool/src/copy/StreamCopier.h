// The cut by stream copy: the audio packets of the range, unchanged, in the source's own
// container, with the source's tags and cover art. The copier keeps the remux order (open the
// input, map the streams, write the header, copy the packets, write the trailer), each step
// checked at once; what a format needs beyond that is its plan (formats/CopyPlan.h), chosen
// once per cut.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/SourceProbe.h"
#include "core/ConversionSettings.h"
#include "core/FfmpegPtr.h"
#include "formats/CopyPlan.h"

namespace qoravtool {

class FileAvio;
class InputMedia;
class PacketInput;
class RunControl;

class StreamCopier {
public:
    // control must outlive the object; it is read from this thread and written by others.
    // opened, when given, is the source as its analysis opened it, which the cut may go on
    // reading instead of opening it again.
    StreamCopier(SourceInfo source, ConversionSettings settings, RunControl& control,
                 std::unique_ptr<InputMedia> opened = nullptr);
    ~StreamCopier();
    StreamCopier(const StreamCopier&) = delete;
    StreamCopier& operator=(const StreamCopier&) = delete;

    // Writes the cut into fd, an empty file open for reading and writing. True once the
    // output is complete; false when the source cannot be read, the range starts beyond its
    // end, writing fails or a stop was requested, and control then holds the reason.
    bool run(int fd);

private:
    bool openInput();
    // The range in the audio stream's time base and samples; false when it starts at or
    // after the source's end.
    bool setRange();
    // Opens the output, maps the streams and writes the header (without the pictures when the
    // container refuses them).
    bool buildOutput(int fd);
    bool openOutput(int fd);
    // *why says why it fails, which is recorded only when no try is left.
    bool mapStreams(bool withPictures, EngineError* why);
    // The direct cut, where the plan has one; the packet loop then has nothing left to do,
    // unless the source's layout did not allow it (*unsuitable).
    bool copyDirect(int fd, bool* unsuitable);
    bool copyPackets();
    // Whether the packets written give a decoder samples past what the output's stream
    // states it drops at its start.
    bool holdsAudio() const;
    bool writePacket(AVPacket* packet);
    bool writeTrailer(int fd);
    // The one way back: the output made again from its header on, and the input read again
    // from its start, through the demuxer and the muxer.
    bool restartWithMuxer(int fd);
    CopyOutput output(int fd) const;

    SourceInfo source_;
    ConversionSettings settings_;
    RunControl& control_;

    std::unique_ptr<InputMedia> opened_;
    std::unique_ptr<InputMedia> input_;
    std::unique_ptr<PacketInput> packets_;
    std::unique_ptr<CopyPlan> plan_;
    CopyRange range_;
    std::unique_ptr<FileAvio> avio_;
    OutputFormatPtr output_;
    int outputAudio_ = -1;
    int64_t copiedPackets_ = 0;
    // What the packets written give a decoder, in the input's time base, and whether a packet
    // that gives samples states no duration.
    int64_t audibleDuration_ = 0;
    bool durationUnknown_ = false;
    // The plan's reader or writer refused a packet: the copy starts again without them.
    bool restartRequested_ = false;
};

}  // namespace qoravtool
