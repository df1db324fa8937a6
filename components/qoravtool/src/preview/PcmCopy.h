// The conversion of a source whose samples already are the preview's: 16-bit PCM in WAV or
// AIFF with the wanted channels and rate. The output's room is allocated ahead and the samples
// are read straight into a mapping of it (PlacedCopy), AIFF's big-endian ones swapped there,
// with the peak chunk gathered as they pass; a file system that cannot allocate ahead is
// written in turn. The file that results is the one a decoder would have given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qoravtool {

class InputMedia;
class PcmSink;
class RunControl;

class PcmCopy {
public:
    // Where the samples lie in the file.
    struct Samples {
        int64_t offset = 0;  // of the first sample frame
        int64_t frames = 0;  // whole frames the file holds, no more than its header states
        int frameBytes = 0;
        bool bigEndian = false;
    };

    // Whether input's samples suit a copy to channels and rate, before anything is read.
    static bool suits(const InputMedia& input, int channels, int rate);
    // Reads input's first packet to find where the samples start; empty when that is not
    // known, and input has then read a packet.
    static std::optional<Samples> locate(InputMedia& input, int64_t fileSize);

    // Copies the frames from `from` up to `to` (-1: to the end) of the file at path into sink,
    // which counts them from the source's first frame. False with the reason in control when
    // reading or writing fails, the file holds fewer frames than located (it changed), or a
    // stop is requested.
    static bool run(const std::string& path, const Samples& samples, int64_t from, int64_t to,
                    PcmSink& sink, RunControl& control);
};

}  // namespace qoravtool
