// The exact cut of an MP3 stream: frames copied unchanged, with the pre-roll their decoding
// needs, behind an Info frame of our own whose delay and padding make a gapless decoder give
// exactly the source's samples of the range.
#pragma once

#include <cstdint>
#include <string>

#include "core/DirectCutOutput.h"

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
    InputMedia& input_;
    const std::string& path_;
    RunControl& control_;
    DirectCutOutput output_;
};

}  // namespace qoravtool
