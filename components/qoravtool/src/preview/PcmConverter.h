// The conversion to WAV: decode, mix to the wanted channels, resample to the wanted rate and
// write 16-bit PCM.
//
// A long source is decoded in segments on every core (SegmentPipeline). Each segment's decoder
// starts some packets early (pre-roll) so that it reaches the state a decoder running from the
// beginning would have; the first samples of each segment are checked against the samples the
// previous segment's decoder gave for the same packets (see SegmentJoin), and a segment that does
// not join is decoded on by the previous segment's decoder instead. The output is byte-identical
// to a sequential decode, except for AAC's substituted noise. Only when the first segment cannot
// be converted in place does the converter start over with one decoder. A PCM source already in
// the output's layout is not decoded at all: its samples are copied (PcmCopy).
#pragma once

#include <cstdint>

#include "analysis/SourceProbe.h"
#include "core/ConversionSettings.h"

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
