// The direct cuts, which bypass the demuxer for the bulk of the range:
// - WAV to WAV: the samples between the range's first and last sample go from file to file
//   without passing through packets; the first and the last pass through the muxer, so that it
//   states the same length as for a packet-by-packet copy.
// - MP3 to MP3: the range's frames are found by their headers and read in large blocks; they
//   pass through the muxer as packets.
// Each says when the source's layout does not allow it, before anything is written; the cut
// then goes through the packet loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FfmpegPtr.h"

namespace qoravtool {

class FileAvio;
class InputMedia;
class RunControl;
struct MpegFrameHeader;

class DirectCut {
public:
    enum class Result { kDone, kFailed, kUnsuitable };

    // Where the cut goes: the copier's output, whose header is written, and its packet writer
    // (which takes the input's time base and leaves the packet empty).
    struct Output {
        AVFormatContext* format = nullptr;
        FileAvio* avio = nullptr;
        int fd = -1;
        std::function<bool(AVPacket*)> writePacket;
    };

    // input has not been read from yet; path is the source's path. Everything must outlive the
    // object.
    DirectCut(InputMedia& input, const std::string& path, RunControl& control, Output output);
    DirectCut(const DirectCut&) = delete;
    DirectCut& operator=(const DirectCut&) = delete;

    // Samples [startSample, endSample) of a WAV source (endSample may lie past its end).
    Result copyWav(int64_t startSample, int64_t endSample);
    // The frames of an MP3 source that overlap [startPts, endPts), in the stream's time base.
    Result copyMp3(int64_t startPts, int64_t endPts);

    // Where the bytes of a WAV cut come from: the samples [first, end) of the source, of which
    // the first and the last go through the muxer and the middleBytes bytes from middleOffset
    // on are copied.
    struct WavPlan {
        int64_t first = 0;
        int64_t end = 0;
        int64_t middleOffset = 0;
        int64_t middleBytes = 0;
    };
    // Empty when the range holds no sample of the source's totalSamples.
    static std::optional<WavPlan> planWav(int64_t dataOffset, int64_t blockAlign,
                                          int64_t totalSamples, int64_t startSample,
                                          int64_t endSample);

    struct Mp3Frame {
        int64_t offset = 0;
        int size = 0;
        int64_t time = 0;  // in the stream's time base
    };
    // Frames are this many frames clear of the source's end, or a direct cut does not suit:
    // the demuxer marks the last frames of a stream with the encoder's padding, which the muxer
    // writes into the Xing header.
    static constexpr int kFramesClearOfTheEnd = 16;
    // Scans the frames of fd (fileSize bytes) one after another from the frame at firstOffset,
    // whose header is first and whose time is firstTime; each frame lasts frameTicks. Gives the
    // frames that overlap [startTime, endTime), or empty when the scan reaches the end of the
    // frames (a frame header that does not follow) within kFramesClearOfTheEnd frames past the
    // range; a read that fails ends the frames too.
    static std::vector<Mp3Frame> scanMp3(int fd, int64_t fileSize, int64_t firstOffset,
                                         const MpegFrameHeader& first, int64_t firstTime,
                                         int64_t frameTicks, int64_t startTime, int64_t endTime);

private:
    bool writeSamples(int source, int64_t dataOffset, int64_t sample, int64_t count);

    InputMedia& input_;
    const std::string& path_;
    RunControl& control_;
    Output output_;
};

}  // namespace qoravtool
