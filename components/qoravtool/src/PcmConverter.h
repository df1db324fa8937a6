// The conversion to WAV: decode, mix to the wanted channels, resample to the wanted rate and
// write 16-bit PCM.
//
// A long source is decoded in segments on every core (SegmentPipeline). Each segment's decoder
// starts some packets early (pre-roll) so that it reaches the state a decoder running from the
// beginning would have; the first samples of each segment are checked against the samples the
// previous segment's decoder gave for the same packets, and any difference makes the converter
// start over with one decoder. The output is therefore byte-identical to a sequential decode.
#pragma once

#include <cstdint>

#include "ConversionSettings.h"
#include "SourceProbe.h"

namespace qoravtool {

class InputMedia;
class PcmSink;
class RunControl;

class PcmConverter {
public:
    // control must outlive the object.
    PcmConverter(SourceInfo source, ConversionSettings settings, RunControl& control);
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // Writes the WAV file into fd, an empty file open for writing. True once it is complete;
    // otherwise control holds the reason. settings.options say how many threads decode.
    bool run(int fd);

private:
    bool decodeSequentially(InputMedia& input, PcmSink& sink);

    SourceInfo source_;
    ConversionSettings settings_;
    RunControl& control_;
    int channels_ = 0;
    int sampleRate_ = 0;
};

}  // namespace qoravtool
