// The exact cut of an MP3 stream: frames copied unchanged, with the pre-roll their decoding
// needs, behind an Info frame of our own whose delay and padding make a gapless decoder give
// exactly the source's samples of the range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DirectCutOutput.h"
#include "core/FfmpegPtr.h"
#include "formats/mp3/Mp3CutPlan.h"
#include "formats/mp3/Mp3InfoTag.h"
#include "formats/mp3/MpegFrameHeader.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {

class InputMedia;
class RunControl;

class Mp3Cut {
public:
    // input has not been read from yet; path is the source's path. Everything must outlive the
    // object. The output's muxer writes no Info frame of its own.
    Mp3Cut(InputMedia& input, const std::string& path, RunControl& control, DirectCutOutput output);
    Mp3Cut(const Mp3Cut&) = delete;
    Mp3Cut& operator=(const Mp3Cut&) = delete;

    // The source's samples [from, to) as a gapless decoder gives them; to may lie past the end.
    // Unsuitable, before anything is written, for anything but a stream of layer III frames of
    // one kind and rate.
    DirectCutResult copy(int64_t from, int64_t to);

private:
    // A frame of the source: where it is and where its payload starts.
    struct SourceFrame {
        int64_t offset = 0;
        int size = 0;
        int payloadOffset = 0;
    };

    // The phases of a cut, in their order; each is unsuitable only before anything is
    // written.
    // The frames from the first up to the one that holds the range's last sample, and the plan.
    DirectCutResult scan(int64_t from, int64_t to);
    // The frames before the range's first frame: the silent ones and the carrier.
    DirectCutResult boundaryFrames();
    // The Info frame, written first and stated in full by finish().
    DirectCutResult header();
    DirectCutResult innerFrames();
    DirectCutResult finish();

    // Writes one frame as a packet and counts it into the Info frame; source: a frame of the
    // source, whose bit rate tells a variable one.
    bool writeFrame(const uint8_t* data, size_t size, bool source);
    bool writeFramePacket(const uint8_t* data, size_t size);
    void account(const uint8_t* data, size_t size, bool source);

    InputMedia& input_;
    const std::string& path_;
    RunControl& control_;
    DirectCutOutput output_;

    // What the scan found.
    varnek::UniqueFd source_;
    MpegFrameHeader model_;
    std::vector<SourceFrame> frames_;
    std::optional<Mp3CutPlan> plan_;
    // The frames the plan puts before the range's first frame.
    uint8_t word_[4] = {};
    std::vector<uint8_t> carrier_;
    std::vector<uint8_t> silent_;
    // The Info frame as written first, and what it will state.
    Mp3InfoTag tag_;
    std::vector<uint8_t> tagFrame_;
    // The frames written, for the Info frame.
    PacketPtr packet_;
    int64_t frameTicks_ = 0;
    int64_t written_ = 0;            // packets
    std::vector<uint32_t> offsets_;  // of each audio frame from the Info frame's start
    uint32_t position_ = 0;
    uint16_t crc_ = 0;
    int bitRate_ = -1;
    bool variable_ = false;
};

}  // namespace qoravtool
