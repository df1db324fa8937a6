// The length of a source as a decoder plays it, from its headers: what the container counts,
// less an MP3 encoder's delay and padding or an Opus stream's pre-skip, and never more than
// the file's bytes hold.
#pragma once

#include <cstdint>
#include <string>

namespace qoravtool {

class InputMedia;

class PlayedLength {
public:
    // In microseconds; 0 when neither the stream nor the container states a length.
    // firstAudioPos is the file offset of the first audio packet (-1 when unknown); fileSize the
    // size of the file at path, which media was opened from.
    static int64_t durationUs(const InputMedia& media, const std::string& path, int64_t fileSize,
                              int64_t firstAudioPos);
};

}  // namespace qoravtool
